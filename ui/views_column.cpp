// The window's views column: the oscilloscope and the spectrum, each with
// its panel of dials, pop-ups and buttons, and below them the boxes of the
// window views (ui/window_view.h).

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "base/popup_tables.h"
#include "ui/bindings.h"
#include "ui/main_window.h"
#include "ui/panel_parts.h"
#include "ui/view_widgets.h"

namespace scopelab {

using panel::button;
using panel::caption;

// Stacks the window's views in one column, top to bottom: oscilloscope, spectrum, the added views'
// boxes and the impulse box, with equal stretch so that they share the height. Dials, fields and
// pop-ups work on the controls held by display_ and speana_, and user actions are passed on to
// those two objects or to requestExport(). Widgets that change later are kept in members, which
// poll() and restoreSettings() use without checking them, so the column has to be built before
// either runs. addedViews_ must be filled by then too, as its boxes are made here. The column is
// returned without a parent, so the caller has to place it.
QWidget* MainWindow::buildViewsColumn() {
    auto* column = new QWidget;
    column->setObjectName("viewsColumn");
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* scopeBox = new QGroupBox(tr("Oscilloscope"), column);
    scopeBox->setObjectName("scopePanel");
    auto* sv = new QVBoxLayout(scopeBox);
    scopeWidget_ = new OscilloscopeWidget(display_, scopeBox);
    viewWidgets_.push_back(scopeWidget_);
    sv->addWidget(scopeWidget_, 1);
    auto* panel = new QHBoxLayout;
    OscilloControls& oc = display_.controls;
    // The model is a reference, so that a dial works on display_'s own control and not on a copy
    // that ends with this function.
    struct DialSpec {
        SliderControl& model;
        const char* name;
        const char* readout;
        QString title;
    };
    const DialSpec dials[] = {{oc.dial3, "dial3", "ch1offset", tr("CH1 offset")},
                              {oc.dial4, "dial4", "ch2offset", tr("CH2 offset")},
                              {oc.dial6, "dial6", "trigvolt", tr("Trigger")}};
    // The order of the rows counts: poll() fills dialReadouts_ by index from ch1offset, ch2offset
    // and trigvolt. Swapping two rows here alone would show one dial's value under another.
    for (int i = 0; i < 3; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(1);
        cell->addWidget(caption(dials[i].title, scopeBox));
        cell->addWidget(bindings::dial(dials[i].model, dials[i].name, scopeBox), 0, Qt::AlignHCenter);
        dialReadouts_[i] = bindings::readout(dials[i].readout, scopeBox);
        // A fixed width keeps the panel from shifting when a text changes length, say from 0.0 to
        // -0.5. The 16 pixels come on top of the text's own width.
        dialReadouts_[i]->setFixedWidth(dialReadouts_[i]->fontMetrics().horizontalAdvance("-0.0") + 16);
        cell->addWidget(dialReadouts_[i], 0, Qt::AlignHCenter);
        panel->addLayout(cell);
    }
    auto* menus = new QFormLayout;
    // Both channels offer the same table of scales, but each has its own menu control and its own
    // action, so one can be changed without the other.
    menus->addRow(tr("CH1"), bindings::popup(popups::kVerticalScale.items(), oc.ch1ScaleMenu,
                                             [this](const PopupControl& s) { display_.ch1_scaleAction(s); }, "ch1_scale", scopeBox));
    menus->addRow(tr("CH2"), bindings::popup(popups::kVerticalScale.items(), oc.ch2ScaleMenu,
                                             [this](const PopupControl& s) { display_.ch2_scaleAction(s); }, "ch2_scale", scopeBox));
    panel->addLayout(menus);
    auto* menus2 = new QFormLayout;
    auto* timescale = bindings::popup(popups::kTimeScale.items(), oc.timescaleMenu,
                                      [this](const PopupControl& s) { display_.timescaleAction(s); }, "timescale", scopeBox);
    timescale->setToolTip(tr("The time across the whole width at 96000 Hz; the view names the time per division "
                             "at the rate in use"));
    menus2->addRow(tr("Time"), timescale);
    menus2->addRow(tr("Trigger"), bindings::popup(popups::kTriggerMode.items(), oc.trigmodeMenu,
                                                  [this](const PopupControl& s) { display_.trigmodeAction(s); }, "trigmode", scopeBox));
    panel->addLayout(menus2);
    panel->addStretch(1);
    auto* buttons = new QVBoxLayout;
    auto* hold = button(tr("Hold"), "oscilloHold", scopeBox);
    hold->setCheckable(true);
    connect(hold, &QPushButton::toggled, this, [this](bool on) {
        // The control takes the new state first, since but_onAction() has no argument that could
        // tell it whether Hold went on or off.
        display_.controls.holdButton.setOn(on);
        display_.but_onAction();
    });
    auto* saveWave = button(tr("Save waveform"), "saveWaveformButton", scopeBox);
    saveWave->setToolTip(tr("Write the next block's traces to waveform.csv in Documents"));
    // The click only files a request. pollFeedback() notices in a later round that it has been met
    // and then shows where the file went.
    connect(saveWave, &QPushButton::clicked, this, [this] { requestExport(false); });
    buttons->addWidget(hold);
    buttons->addWidget(saveWave);
    panel->addLayout(buttons);
    sv->addLayout(panel);
    v->addWidget(scopeBox, 1);

    // Kept in a member because poll() changes the title to Response while a response or a sweep is
    // shown, and back afterwards.
    spectrumBox_ = new QGroupBox(tr("Spectrum"), column);
    spectrumBox_->setObjectName("spectrumPanel");
    auto* pv = new QVBoxLayout(spectrumBox_);
    spectrumWidget_ = new SpectrumWidget(speana_, spectrumBox_);
    viewWidgets_.push_back(spectrumWidget_);
    pv->addWidget(spectrumWidget_, 1);
    auto* spanel = new QHBoxLayout;
    SpeanaControls& sc = speana_.controls;
    auto* freq = new QFormLayout;
    auto* startf = bindings::numberField(sc.startf, "startf", spectrumBox_);
    auto* stopf = bindings::numberField(sc.stopf, "stopf", spectrumBox_);
    startf->setFixedWidth(80);
    stopf->setFixedWidth(80);
    freq->addRow(tr("Start Hz"), startf);
    freq->addRow(tr("Stop Hz"), stopf);
    // noteCommas() reads the text and value from the controls, not from these line edits, so the
    // control must have the new text before this slot runs. Qt calls slots in the order they were
    // connected, which is why these connections come after the fields are made.
    connect(startf, &QLineEdit::textChanged, this, &MainWindow::noteCommas);
    connect(stopf, &QLineEdit::textChanged, this, &MainWindow::noteCommas);
    spanel->addLayout(freq);
    auto* levels = new QFormLayout;
    // This pop-up and the next are held in variables, unlike the oscilloscope's scales, because
    // they are needed again for the list of spectrum-only controls at the end.
    auto* reflevel = bindings::popup(popups::kReferenceLevel.items(), sc.reflevelMenu,
                                     [this](const PopupControl& s) { speana_.reflevelAction(s); }, "reflevel", spectrumBox_);
    auto* dbscale = bindings::popup(popups::kDbScale.items(), sc.dbscaleMenu,
                                    [this](const PopupControl& s) { speana_.dbscaleAction(s); }, "dbscale", spectrumBox_);
    levels->addRow(tr("Reference"), reflevel);
    levels->addRow(tr("Scale"), dbscale);
    spanel->addLayout(levels);
    spanel->addStretch(1);
    auto* sbuttons = new QGridLayout;
    auto* shold = button(tr("Hold"), "speanaHold", spectrumBox_);
    shold->setCheckable(true);
    connect(shold, &QPushButton::toggled, this, [this](bool on) {
        speana_.controls.holdButton.setOn(on);
        speana_.but_onAction();
    });
    saveResponse_ = button(tr("Save response"), "saveResponseButton", spectrumBox_);
    saveResponse_->setToolTip(tr("Write the next response drawing to waveform.csv in Documents "
                                 "(while a measurement runs)"));
    // requestExport(true) checks again that a measurement runs: poll() updates the button's
    // enabled state only in every second round, so a click can still come just after the end.
    connect(saveResponse_, &QPushButton::clicked, this, [this] { requestExport(true); });
    saveResponse_->setEnabled(false);  // until a measurement runs
    halfPower_ = button(tr("-3 dB"), "halfPowerButton", spectrumBox_);
    halfPower_->setCheckable(true);
    halfPower_->setToolTip(tr("Mark the -3 dB points relative to the pinned cursor, or to the highest point (key 3)"));
    // Button and view follow each other, so the markers can be switched from either side. The loop
    // ends by itself, as setChecked() with the state the button already has emits no toggled
    // signal.
    connect(halfPower_, &QPushButton::toggled, spectrumWidget_, &SpectrumWidget::setHalfPowerShown);
    connect(spectrumWidget_, &SpectrumWidget::halfPowerToggled, halfPower_, &QPushButton::setChecked);
    halfPower_->setEnabled(false);  // until a response is shown
    sbuttons->addWidget(shold, 0, 0);
    sbuttons->addWidget(halfPower_, 0, 1);
    sbuttons->addWidget(saveResponse_, 1, 0, 1, 2);
    spanel->addLayout(sbuttons);
    pv->addLayout(spanel);
    v->addWidget(spectrumBox_, 1);
    // Taken by reference, because the box has to be stored in the entry of addedViews_ itself and
    // not in a copy.
    for (AddedView& added : addedViews_) {
        added.box = added.view->buildBox();
        added.box->setParent(column);
        viewWidgets_.push_back(&added.view->widget());
        v->addWidget(added.box, 1);
    }
    v->addWidget(buildImpulseBox(), 1);
    // What does nothing while a response is shown.
    QWidget* spectrumOnly[5] = {startf, stopf, reflevel, dbscale, shold};
    // std::copy checks no bounds, so spectrumControls_ needs room for all five, and poll() calls
    // setEnabled() on each of its entries, so none may stay unset. A control added to the list
    // needs the member array to grow with it. Save response and -3 dB are left out because poll()
    // enables them by rules of their own.
    std::copy(std::begin(spectrumOnly), std::end(spectrumOnly), spectrumControls_);
    return column;
}

}  // namespace scopelab
