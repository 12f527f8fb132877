// The window's audio and equaliser panels: start and stop, rate, block,
// source, scope mode and device menus, the play button and progress, the
// volume sliders, calibration and the nine equaliser bands.

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/popup_tables.h"
#include "ui/bindings.h"
#include "ui/main_window.h"
#include "ui/panel_parts.h"

namespace scopelab {

using panel::button;
using panel::caption;
using panel::fixWidthFor;

// Builds the panel and binds its controls to the models in controls_, which the widgets hold by
// reference and which must therefore outlive them. The box is returned without a parent, so the
// caller has to place it in a layout or parent that will own it; everything inside belongs to the
// box.
QWidget* MainWindow::buildAudioPanel() {
    auto* box = new QGroupBox(tr("Audio"));
    box->setObjectName("audioPanel");
    auto* v = new QVBoxLayout(box);
    auto* run = new QHBoxLayout;
    auto* startButton = button(tr("Start"), "startButton", box);
    auto* stopButton = button(tr("Stop"), "stopButton", box);
    connect(startButton, &QPushButton::clicked, this, &MainWindow::start);
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stop);
    run->addWidget(startButton);
    run->addWidget(stopButton);
    v->addLayout(run);

    auto* form = new QFormLayout;
    // Chosen before the menus exist, because bindings::popup reads the selected tag to pick the
    // row it shows. It connects its signal only afterwards, so none of the menu actions below runs
    // while the panel is being built.
    controls_.rateMenu.selectTag(2);
    controls_.sizeMenu.selectTag(1);
    controls_.safetyMenu.selectTag(2);
    controls_.channelMenu.selectTag(1);
    controls_.oscilloMenu.selectTag(1);
    // Choosing another rate or block length also sets running_, even if the run had been stopped.
    // The safety, source and scope menus leave running_ as it is.
    form->addRow(tr("Rate"), bindings::popup(popups::kSampleRate.items(), controls_.rateMenu, [this](const PopupControl& s) {
        controller_->ratechanged(s);
        running_ = true;
    }, "rateMenu", box));
    form->addRow(tr("Block"), bindings::popup(popups::kBlockLength.items(), controls_.sizeMenu, [this](const PopupControl& s) {
        controller_->sizechanged(s);
        running_ = true;
    }, "sizeMenu", box));
    // The output's slack against a late cycle, and the latency it costs (the status line shows it).
    form->addRow(tr("Safety"), bindings::popup(popups::kOutputSafety.items(), controls_.safetyMenu,
                                               [this](const PopupControl& s) { controller_->safetyChanged(s); },
                                               "safetyMenu", box));
    form->addRow(tr("Source"), bindings::popup(popups::kSource.items(), controls_.channelMenu,
                                               [this](const PopupControl& s) { controller_->channelChanged(s); },
                                               "channelMenu", box));
    form->addRow(tr("Scope"), bindings::popup(popups::kOscilloscopeMode.items(), controls_.oscilloMenu,
                                              [this](const PopupControl& s) { controller_->oscilloChanged(s); }, "oscilloMenu", box));
    // Despite its plain name, controls_.popup is the input device's model; controls_.deviceMenu is
    // the output's. Neither menu has an action here: a choice goes to the model through selectTag,
    // and the model's change callback refills the list.
    auto* input = bindings::deviceMenu(controls_.popup, "inputDeviceMenu", box);
    auto* output = bindings::deviceMenu(controls_.deviceMenu, "outputDeviceMenu", box);
    // Device names can be long: the menus do not widen the panel.
    for (QComboBox* menu : {input, output}) {
        // This policy takes the width from the minimum length set next, 14 characters, instead of
        // from the longest item. Each call needs the other to have its effect.
        menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        menu->setMinimumContentsLength(14);
    }
    form->addRow(tr("Input"), input);
    form->addRow(tr("Output"), output);
    v->addLayout(form);

    auto* file = new QHBoxLayout;
    auto* play = button(tr("Play"), "playButton", box);
    play->setCheckable(true);
    play->setToolTip(tr("Play a sound file as the source (choose Sound file first)"));
    // The button has already flipped when clicked arrives. The new state goes to the model,
    // openFile acts on it, and the button then takes whatever state the model ended in: if
    // openFile switches the model off, the button pops up again. setChecked does not emit clicked,
    // so this cannot call itself.
    connect(play, &QPushButton::clicked, this, [this, play](bool on) {
        controls_.playButton.setOn(on);
        controller_->openFile(controls_.playButton);
        play->setChecked(controls_.playButton.isOn());
    });
    progress_ = new QProgressBar(box);
    progress_->setObjectName("progress");
    // Code that moves the bar must scale its value to 0..1000.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    file->addWidget(play);
    file->addWidget(progress_, 1);
    v->addLayout(file);

    auto* vols = new QGridLayout;
    // The order here fixes both the row and the object name: index 0 is vol1.
    SliderControl* volumes[3] = {&controls_.vol1, &controls_.vol2, &controls_.vol3};
    for (int i = 0; i < 3; ++i) {
        auto* value = new QLabel(box);
        fixWidthFor(value, "0.00");
        const std::string name = "vol" + std::to_string(i + 1);
        vols->addWidget(new QLabel(QString("vol%1").arg(i + 1), box), i, 0);
        // 100 positions at 100 steps per unit cover 0.00 to 1.00, so position 37 stores 0.37 and
        // shows "0.37".
        vols->addWidget(bindings::slider(Qt::Horizontal, *volumes[i], 100, 100.0f, value, 2, "", name.c_str(), box), i, 1);
        vols->addWidget(value, i, 2);
    }
    v->addLayout(vols);

    calButton_ = button(tr("Calibrate"), "calButton", box);
    calButton_->setCheckable(true);
    calButton_->setToolTip(tr("Take the current response as the reference, or switch calibration off"));
    // The check mark is read back from the controller after cal(), not taken from the click, so it
    // shows whether calibration is really on.
    connect(calButton_, &QPushButton::clicked, this, [this] {
        controller_->cal();
        calButton_->setChecked(controller_->calibrationOn());
    });
    v->addWidget(calButton_);
    return box;
}

// Lays out one grid column per band: the value on top, the slider below it and the band's name at
// the bottom. As in the audio panel, the sliders refer to models in controls_.
QWidget* MainWindow::buildEqualiserPanel() {
    auto* box = new QGroupBox(tr("Equaliser, %"));
    box->setObjectName("equaliserPanel");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(2);
    // Paired by index with kBandNames, so the two arrays must keep the same order: eq5 is the "1k"
    // band.
    SliderControl* bands[9] = {&controls_.eq1, &controls_.eq2, &controls_.eq3, &controls_.eq4, &controls_.eq5,
                               &controls_.eq6, &controls_.eq7, &controls_.eq8, &controls_.eq9};
    static const char* kBandNames[9] = {"60", "120", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (int i = 0; i < 9; ++i) {
        auto* value = new QLabel(box);
        value->setAlignment(Qt::AlignCenter);
        QFont small = value->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        // Set before fixWidthFor, so that the label already has its smaller font when its width is
        // fixed. The band's name reuses the same font.
        value->setFont(small);
        fixWidthFor(value, "200");
        const std::string name = "eq" + std::to_string(i + 1);
        // One step per unit over 0..200: position 150 stores 150 and shows "150", without
        // decimals.
        auto* s = bindings::slider(Qt::Vertical, *bands[i], 200, 1.0f, value, 0, "", name.c_str(), box);
        s->setMinimumHeight(90);
        grid->addWidget(value, 0, i, Qt::AlignHCenter);
        grid->addWidget(s, 1, i, Qt::AlignHCenter);
        auto* band = caption(kBandNames[i], box);
        band->setFont(small);
        grid->addWidget(band, 2, i, Qt::AlignHCenter);
    }
    return box;
}

}  // namespace scopelab
