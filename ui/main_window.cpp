#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include "ui/bindings.h"
#include "ui/error_line.h"
#include "ui/popup_tables.h"
#include "ui/response_actions.h"
#include "ui/script_editor.h"
#include "ui/view_widgets.h"

namespace scopelab {
namespace {

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<AudioLibrary> library, QWidget* parent)
    : QMainWindow(parent), library_(std::move(library)) {
    controller_ = std::make_unique<Oscilloscope>(*library_, controls_, &display_, &speana_);
    setWindowTitle("scopelab");
    setObjectName("mainWindow");
    setStyleSheet("QGroupBox { font-weight: bold; } QGroupBox * { font-weight: normal; }");

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(10);
    columns->addWidget(buildScriptPanel(), 1);
    columns->addWidget(buildViewsColumn(), 0);
    auto* right = new QVBoxLayout;
    right->addWidget(buildAudioPanel());
    right->addWidget(buildEqualiserPanel());
    right->addStretch(1);
    columns->addLayout(right, 0);
    setCentralWidget(central);

    status_ = new QLabel(this);
    status_->setObjectName("statusLine");
    statusBar()->addWidget(status_, 1);

    controller_->applicationDidFinishLaunching();
    bindEditor();

    // The response outputs and the reference, in the File menu.
    auto* response = new ResponseActions(*this, *controller_, *spectrumWidget_);
    connect(response, &ResponseActions::failed, errtext_, &QLabel::setText);
    connect(response, &ResponseActions::done, this, [this](const QString& text) { statusBar()->showMessage(text, 6000); });

    timer_.setInterval(8);
    connect(&timer_, &QTimer::timeout, this, &MainWindow::poll);
    timer_.start();
    poll();
}

MainWindow::~MainWindow() {
    timer_.stop();
    if (!terminated_) controller_->applicationShouldTerminate();
    // The widgets refer to the control models: they go first.
    delete takeCentralWidget();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!terminated_ && controller_->applicationShouldTerminate()) {
        terminated_ = true;
        running_ = false;
        timer_.stop();
    }
    event->accept();
}

void MainWindow::start() {
    controller_->start();
    running_ = true;
}

void MainWindow::stop() {
    controller_->stop();
    running_ = false;
}

// ------------------------------------------------------------------ script

QWidget* MainWindow::buildScriptPanel() {
    auto* box = new QGroupBox(tr("Network script"));
    auto* v = new QVBoxLayout(box);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("File"), box));
    fileRow->addWidget(bindings::textField(controls_.file, "file", box), 1);
    auto* load = button(tr("Load"), "loadButton", box);
    auto* save = button(tr("Save"), "saveButton", box);
    load->setToolTip(tr("Load the script from Documents (Ctrl+O)"));
    save->setToolTip(tr("Save the script to Documents (Ctrl+S)"));
    fileRow->addWidget(load);
    fileRow->addWidget(save);
    v->addLayout(fileRow);

    editor_ = new ScriptEditor(box);
    editor_->setMinimumWidth(300);
    v->addWidget(editor_, 1);

    auto* actions = new QHBoxLayout;
    auto* compile = button(tr("Compile"), "compileButton", box);
    compile->setToolTip(tr("Compile the script (Ctrl+Return)"));
    compile->setDefault(true);
    actions->addWidget(compile);
    actions->addStretch(1);
    actions->addWidget(new QLabel(tr("Examples"), box));
    QPushButton* examples[4];
    for (int i = 0; i < 4; ++i) {
        const std::string name = "example" + std::to_string(i + 1);
        examples[i] = button(QString::number(i + 1), name.c_str(), box);
        examples[i]->setFixedWidth(32);
        examples[i]->setToolTip(tr("Replace the script with example %1").arg(i + 1));
        actions->addWidget(examples[i]);
    }
    v->addLayout(actions);

    connect(compile, &QPushButton::clicked, this, [this] { controller_->read(); });
    connect(load, &QPushButton::clicked, this, [this] { controller_->load(); });
    connect(save, &QPushButton::clicked, this, [this] { controller_->save(); });
    void (Oscilloscope::*const exampleActions[4])() = {&Oscilloscope::example1, &Oscilloscope::example2,
                                                       &Oscilloscope::example3, &Oscilloscope::example4};
    for (int i = 0; i < 4; ++i) {
        connect(examples[i], &QPushButton::clicked, this, [this, action = exampleActions[i]] { (*controller_.*action)(); });
    }

    errtext_ = new QLabel(box);
    errtext_->setObjectName("errtext");
    errtext_->setWordWrap(true);
    errtext_->setMinimumHeight(errtext_->fontMetrics().height() + 6);
    errtext_->setStyleSheet("QLabel { color: #b00020; font-weight: bold; }");
    v->addWidget(errtext_);

    auto* readouts = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "value" + std::to_string(i + 1);
        values_[i] = bindings::readout(name.c_str(), box);
        readouts->addWidget(caption(QString("value%1").arg(i + 1), box), 0, i);
        readouts->addWidget(values_[i], 1, i);
    }
    v->addLayout(readouts);

    auto* compileKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(compileKey, &QShortcut::activated, compile, &QPushButton::click);
    auto* compileKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(compileKey2, &QShortcut::activated, compile, &QPushButton::click);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, save, &QPushButton::click);
    auto* loadKey = new QShortcut(QKeySequence::Open, this);
    connect(loadKey, &QShortcut::activated, load, &QPushButton::click);
    return box;
}

void MainWindow::bindEditor() {
    editor_->setPlainText(QString::fromStdString(controls_.list.string()));
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = editor_->toPlainText().toStdString();
        if (text != controls_.list.string()) controls_.list.setString(text);
        if (editor_->markedLine() >= 0) editor_->markErrorLine(-1);
    });
    controls_.list.setOnChange([this] {
        const QString text = QString::fromStdString(controls_.list.string());
        if (editor_->toPlainText() != text) editor_->setPlainText(text);
    });
    controls_.errtext.setOnChange([this] { showError(QString::fromStdString(controls_.errtext.stringValue())); });
    showError(QString::fromStdString(controls_.errtext.stringValue()));
}

void MainWindow::showError(const QString& text) {
    errtext_->setText(text);
    editor_->markErrorLine(text.isEmpty() ? -1 : errorLine(controls_.list.string(), text.toStdString()));
}

// ------------------------------------------------------------------- views

QWidget* MainWindow::buildViewsColumn() {
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* scopeBox = new QGroupBox(tr("Oscilloscope"), column);
    auto* sv = new QVBoxLayout(scopeBox);
    scopeWidget_ = new OscilloscopeWidget(display_, scopeBox);
    sv->addWidget(scopeWidget_, 0, Qt::AlignHCenter);
    auto* panel = new QHBoxLayout;
    OscilloControls& oc = display_.controls;
    struct DialSpec {
        SliderControl& model;
        const char* name;
        const char* readout;
        QString title;
    };
    const DialSpec dials[] = {{oc.dial3, "dial3", "ch1offset", tr("CH1 offset")},
                              {oc.dial4, "dial4", "ch2offset", tr("CH2 offset")},
                              {oc.dial6, "dial6", "trigvolt", tr("Trigger")}};
    for (int i = 0; i < 3; ++i) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(caption(dials[i].title, scopeBox));
        cell->addWidget(bindings::dial(dials[i].model, dials[i].name, scopeBox), 0, Qt::AlignHCenter);
        dialReadouts_[i] = bindings::readout(dials[i].readout, scopeBox);
        dialReadouts_[i]->setFixedWidth(56);
        cell->addWidget(dialReadouts_[i], 0, Qt::AlignHCenter);
        panel->addLayout(cell);
    }
    auto* menus = new QFormLayout;
    menus->addRow(tr("CH1"), bindings::popup(popups::kVerticalScale, oc.ch1ScaleMenu,
                                             [this](const PopupControl& s) { display_.ch1_scaleAction(s); }, "ch1_scale", scopeBox));
    menus->addRow(tr("CH2"), bindings::popup(popups::kVerticalScale, oc.ch2ScaleMenu,
                                             [this](const PopupControl& s) { display_.ch2_scaleAction(s); }, "ch2_scale", scopeBox));
    panel->addLayout(menus);
    auto* menus2 = new QFormLayout;
    menus2->addRow(tr("Time"), bindings::popup(popups::kTimeScale, oc.timescaleMenu,
                                               [this](const PopupControl& s) { display_.timescaleAction(s); }, "timescale", scopeBox));
    menus2->addRow(tr("Trigger"), bindings::popup(popups::kTriggerMode, oc.trigmodeMenu,
                                                  [this](const PopupControl& s) { display_.trigmodeAction(s); }, "trigmode", scopeBox));
    panel->addLayout(menus2);
    auto* buttons = new QVBoxLayout;
    auto* hold = button(tr("Hold"), "oscilloHold", scopeBox);
    hold->setCheckable(true);
    connect(hold, &QPushButton::toggled, this, [this](bool on) {
        display_.controls.holdButton.setOn(on);
        display_.but_onAction();
    });
    auto* saveWave = button(tr("Save waveform"), "saveWaveformButton", scopeBox);
    saveWave->setToolTip(tr("Write the next block's traces to waveform.csv in Documents"));
    connect(saveWave, &QPushButton::clicked, this, [this] { controller_->saveoscillosw.store(1); });
    buttons->addWidget(hold);
    buttons->addWidget(saveWave);
    panel->addLayout(buttons);
    sv->addLayout(panel);
    v->addWidget(scopeBox);

    auto* specBox = new QGroupBox(tr("Spectrum"), column);
    auto* pv = new QVBoxLayout(specBox);
    spectrumWidget_ = new SpectrumWidget(speana_, specBox);
    pv->addWidget(spectrumWidget_, 0, Qt::AlignHCenter);
    auto* spanel = new QHBoxLayout;
    SpeanaControls& sc = speana_.controls;
    auto* freq = new QFormLayout;
    auto* startf = bindings::numberField(sc.startf, "startf", specBox);
    auto* stopf = bindings::numberField(sc.stopf, "stopf", specBox);
    startf->setFixedWidth(80);
    stopf->setFixedWidth(80);
    freq->addRow(tr("Start Hz"), startf);
    freq->addRow(tr("Stop Hz"), stopf);
    spanel->addLayout(freq);
    auto* levels = new QFormLayout;
    levels->addRow(tr("Reference"), bindings::popup(popups::kReferenceLevel, sc.reflevelMenu,
                                                    [this](const PopupControl& s) { speana_.reflevelAction(s); }, "reflevel", specBox));
    levels->addRow(tr("Scale"), bindings::popup(popups::kDbScale, sc.dbscaleMenu,
                                                [this](const PopupControl& s) { speana_.dbscaleAction(s); }, "dbscale", specBox));
    spanel->addLayout(levels);
    spanel->addStretch(1);
    auto* sbuttons = new QVBoxLayout;
    auto* shold = button(tr("Hold"), "speanaHold", specBox);
    shold->setCheckable(true);
    connect(shold, &QPushButton::toggled, this, [this](bool on) {
        speana_.controls.holdButton.setOn(on);
        speana_.but_onAction();
    });
    auto* saveResp = button(tr("Save response"), "saveResponseButton", specBox);
    saveResp->setToolTip(tr("Write the next response drawing to waveform.csv in Documents"));
    connect(saveResp, &QPushButton::clicked, this, [this] { controller_->savespeanasw.store(1); });
    sbuttons->addWidget(shold);
    sbuttons->addWidget(saveResp);
    spanel->addLayout(sbuttons);
    pv->addLayout(spanel);
    v->addWidget(specBox);
    v->addStretch(1);
    return column;
}

// ------------------------------------------------------------------- audio

QWidget* MainWindow::buildAudioPanel() {
    auto* box = new QGroupBox(tr("Audio"));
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
    controls_.rateMenu.selectTag(2);
    controls_.sizeMenu.selectTag(1);
    controls_.channelMenu.selectTag(1);
    controls_.oscilloMenu.selectTag(1);
    form->addRow(tr("Rate"), bindings::popup(popups::kSampleRate, controls_.rateMenu, [this](const PopupControl& s) {
        controller_->ratechanged(s);
        running_ = true;
    }, "rateMenu", box));
    form->addRow(tr("Block"), bindings::popup(popups::kBlockLength, controls_.sizeMenu, [this](const PopupControl& s) {
        controller_->sizechanged(s);
        running_ = true;
    }, "sizeMenu", box));
    form->addRow(tr("Source"), bindings::popup(popups::kSource, controls_.channelMenu,
                                               [this](const PopupControl& s) { controller_->channelChanged(s); },
                                               "channelMenu", box));
    form->addRow(tr("Scope"), bindings::popup(popups::kOscilloscopeMode, controls_.oscilloMenu,
                                              [this](const PopupControl& s) { controller_->oscilloChanged(s); }, "oscilloMenu", box));
    form->addRow(tr("Input"), bindings::deviceMenu(controls_.popup, "inputDeviceMenu", box));
    form->addRow(tr("Output"), bindings::deviceMenu(controls_.deviceMenu, "outputDeviceMenu", box));
    v->addLayout(form);

    auto* file = new QHBoxLayout;
    auto* play = button(tr("Play"), "playButton", box);
    play->setCheckable(true);
    play->setToolTip(tr("Play a sound file as the source (choose Sound file first)"));
    connect(play, &QPushButton::clicked, this, [this, play](bool on) {
        controls_.playButton.setOn(on);
        controller_->openFile(controls_.playButton);
        play->setChecked(controls_.playButton.isOn());
    });
    progress_ = new QProgressBar(box);
    progress_->setObjectName("progress");
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    file->addWidget(play);
    file->addWidget(progress_, 1);
    v->addLayout(file);

    auto* vols = new QGridLayout;
    SliderControl* volumes[3] = {&controls_.vol1, &controls_.vol2, &controls_.vol3};
    for (int i = 0; i < 3; ++i) {
        auto* value = new QLabel(box);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance("0.00") + 4);
        const std::string name = "vol" + std::to_string(i + 1);
        vols->addWidget(new QLabel(QString("vol%1").arg(i + 1), box), i, 0);
        vols->addWidget(bindings::slider(Qt::Horizontal, *volumes[i], 100, 100.0f, value, 2, "", name.c_str(), box), i, 1);
        vols->addWidget(value, i, 2);
    }
    v->addLayout(vols);

    calButton_ = button(tr("Calibrate"), "calButton", box);
    calButton_->setCheckable(true);
    calButton_->setToolTip(tr("Take the current response as the reference, or switch calibration off"));
    connect(calButton_, &QPushButton::clicked, this, [this] {
        controller_->cal();
        calButton_->setChecked(controller_->calibrationOn());
    });
    v->addWidget(calButton_);
    return box;
}

QWidget* MainWindow::buildEqualiserPanel() {
    auto* box = new QGroupBox(tr("Equaliser"));
    auto* grid = new QGridLayout(box);
    SliderControl* bands[9] = {&controls_.eq1, &controls_.eq2, &controls_.eq3, &controls_.eq4, &controls_.eq5,
                               &controls_.eq6, &controls_.eq7, &controls_.eq8, &controls_.eq9};
    static const char* kBandNames[9] = {"60", "120", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (int i = 0; i < 9; ++i) {
        auto* value = new QLabel(box);
        value->setAlignment(Qt::AlignCenter);
        QFont small = value->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        value->setFont(small);
        const std::string name = "eq" + std::to_string(i + 1);
        auto* s = bindings::slider(Qt::Vertical, *bands[i], 200, 1.0f, value, 0, "%", name.c_str(), box);
        s->setMinimumHeight(120);
        grid->addWidget(value, 0, i, Qt::AlignHCenter);
        grid->addWidget(s, 1, i, Qt::AlignHCenter);
        auto* band = caption(kBandNames[i], box);
        band->setFont(small);
        grid->addWidget(band, 2, i, Qt::AlignHCenter);
    }
    return box;
}

// -------------------------------------------------------------------- poll

void MainWindow::poll() {
    if (display_.takeRedrawRequest()) scopeWidget_->update();
    if (speana_.takeRedrawRequest()) spectrumWidget_->update();
    if (++slowTicks_ < 6) return;
    slowTicks_ = 0;

    ReadoutField* fields[3] = {&controls_.value1, &controls_.value2, &controls_.value3};
    for (int i = 0; i < 3; ++i) {
        const uint64_t n = fields[i]->updateCount();
        if (n != shownValues_[i]) {
            shownValues_[i] = n;
            values_[i]->setText(QString::fromStdString(fields[i]->stringValue()));
        }
    }
    DialReadout* readouts[3] = {display_.ch1offset, display_.ch2offset, display_.trigvolt};
    for (int i = 0; i < 3; ++i) {
        const QString text = QString::fromStdString(readouts[i]->stringValue());
        if (dialReadouts_[i]->text() != text) dialReadouts_[i]->setText(text);
    }
    progress_->setValue(static_cast<int>(std::lround(std::clamp(controls_.progress.doubleValue(), 0.0, 1.0) * 1000.0)));
    calButton_->setChecked(controller_->calibrationOn());
    controller_->showPendingMessages();
    status_->setText(statusText());
}

QString MainWindow::statusText() const {
    const Oscilloscope& c = *controller_;
    auto deviceName = [](const PopupControl& menu) {
        for (const PopupItem& item : menu.items()) {
            if (item.tag == menu.selectedTag()) return QString::fromStdString(item.title);
        }
        return menu.items().empty() ? QString("none") : QString::fromStdString(menu.items().front().title);
    };
    const int32_t rate = c.smplrate.load();
    const int32_t block = c.samples.load();
    const double period = rate > 0 ? static_cast<double>(block) / rate : 0.0;
    const double cycle = static_cast<double>(c.lastCycleNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
    const double load = period > 0 ? 100.0 * cycle / period : 0.0;
    // Blocks the cycle could not process; blocks from dropped cards are expected and not losses.
    const uint64_t dropped = c.refusedBlocks.load();
    CardCounters in, out;
    if (AFSoundcard* card = c.inputSoundcard.get()) in = card->counters();
    if (AFSoundcard* card = c.outputSoundcard.get()) out = card->counters();
    const uint64_t xruns = in.overflows + out.underruns + out.overflows;
    return QString("In: %1   Out: %2   %3 Hz   %4 samples   %5   dropped blocks %6   xruns %7   load %8 %")
        .arg(deviceName(controls_.popup), deviceName(controls_.deviceMenu))
        .arg(rate)
        .arg(block)
        .arg(running_ ? tr("running") : tr("stopped"))
        .arg(dropped)
        .arg(xruns)
        .arg(QString::number(load, 'f', 1));
}

}  // namespace scopelab
