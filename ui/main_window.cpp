#include "ui/main_window.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/bindings.h"
#include "ui/elided_label.h"
#include "ui/error_line.h"
#include "ui/menus.h"
#include "app/example_actions.h"
#include "base/popup_tables.h"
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

// A label whose width is that of its widest text, so a changing value moves nothing.
void fixWidthFor(QLabel* label, const QString& widest) {
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(widest) + 6);
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<AudioLibrary> library, QWidget* parent)
    : QMainWindow(parent), library_(std::move(library)) {
    controller_ = std::make_unique<Oscilloscope>(*library_, controls_, &display_, &speana_);
    setWindowTitle("scopelab");
    setObjectName("mainWindow");
    setStyleSheet("QGroupBox { font-weight: bold; } QGroupBox * { font-weight: normal; }");

    auto* central = new QWidget;
    central->setObjectName("windowContents");
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(6, 6, 6, 6);
    columns->setSpacing(8);
    columns->addWidget(buildScriptPanel(), 0);
    columns->addWidget(buildViewsColumn(), 1);
    auto* right = new QVBoxLayout;
    right->addWidget(buildAudioPanel());
    right->addWidget(buildEqualiserPanel());
    right->addStretch(1);
    columns->addLayout(right, 0);
    // The views take most of the room the window gains.
    columns->setStretch(0, 1);
    columns->setStretch(1, 3);
    // Below the layout's smallest size the window scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("windowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(central);
    setCentralWidget(scroll);

    status_ = new ElidedLabel(this);
    status_->setObjectName("statusLine");
    // A save's message stands in for the status line for a few seconds.
    statusBar()->addWidget(status_, 1);
    buildMenus();

    controller_->applicationDidFinishLaunching();
    bindEditor();
    scopeWidget_->setContext([this] {
        return overlay::ScopeContext{controller_->smplrate.load(), controller_->oscsw.load() != 0};
    });

    // The response outputs and the reference, in the File menu.
    auto* response = new ResponseActions(*this, *controller_, *spectrumWidget_);
    connect(response, &ResponseActions::failed, errtext_, &QLabel::setText);
    connect(response, &ResponseActions::done, this, [this](const QString& text) { statusBar()->showMessage(text, 6000); });

    // A size that fits the screen the window opens on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableSize();
        resize(std::max(480, std::min(1440, room.width() - 16)), std::max(320, std::min(940, room.height() - 40)));
    }
    sinceLastCycle_.start();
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

QMenu* MainWindow::menu(const QString& title) { return menuTitled(menuBar(), title); }

void MainWindow::start() {
    controller_->start();
    running_ = true;
    sinceLastCycle_.restart();
}

void MainWindow::stop() {
    controller_->stop();
    running_ = false;
}

// ------------------------------------------------------------------ script

QWidget* MainWindow::buildScriptPanel() {
    auto* box = new QGroupBox(tr("Network script"));
    box->setObjectName("scriptPanel");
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
    editor_->setMinimumWidth(250);
    editor_->setMinimumHeight(120);
    v->addWidget(editor_, 1);

    auto* actions = new QHBoxLayout;
    auto* compile = button(tr("Compile"), "compileButton", box);
    compile->setToolTip(tr("Compile the script (Ctrl+Return)"));
    compile->setDefault(true);
    actions->addWidget(compile);
    actions->addStretch(1);
    v->addLayout(actions);

    // The examples, named after what they do; Ctrl+Z brings the script back.
    auto* exampleGrid = new QGridLayout;
    exampleGrid->addWidget(new QLabel(tr("Examples"), box), 0, 0, 1, 2);
    QPushButton* examples[kExampleCount];
    for (const ExampleInfo& e : kExamples) {
        const int i = e.number - 1;
        examples[i] = button(QString::fromUtf8(e.title.data(), static_cast<qsizetype>(e.title.size())),
                             std::string(e.action).c_str(), box);
        examples[i]->setToolTip(tr("Replace the script with example %1, %2 (Ctrl+Z undoes)")
                                    .arg(e.number)
                                    .arg(QString::fromUtf8(e.about.data(), static_cast<qsizetype>(e.about.size()))));
        exampleGrid->addWidget(examples[i], 1 + i / 2, i % 2);
    }
    v->addLayout(exampleGrid);

    connect(compile, &QPushButton::clicked, this, [this] { controller_->read(); });
    connect(load, &QPushButton::clicked, this, &MainWindow::loadScript);
    connect(save, &QPushButton::clicked, this, &MainWindow::saveScript);
    for (int i = 0; i < kExampleCount; ++i) {
        connect(examples[i], &QPushButton::clicked, this, [this, n = i + 1] { putExample(*controller_, n); });
    }

    // One line of fixed height; a long message is cut, and whole in the tooltip.
    errtext_ = new ElidedLabel(box);
    errtext_->setObjectName("errtext");
    errtext_->setStyleSheet("QLabel { color: #b00020; font-weight: bold; }");
    v->addWidget(errtext_);

    auto* readouts = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "value" + std::to_string(i + 1);
        values_[i] = bindings::readout(name.c_str(), box);
        values_[i]->setMinimumWidth(60);
        readouts->addWidget(caption(QString("value%1").arg(i + 1), box), 0, i);
        readouts->addWidget(values_[i], 1, i);
    }
    v->addLayout(readouts);

    auto* compileKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(compileKey, &QShortcut::activated, compile, &QPushButton::click);
    auto* compileKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(compileKey2, &QShortcut::activated, compile, &QPushButton::click);
    return box;
}

void MainWindow::bindEditor() {
    editor_->setPlainText(QString::fromStdString(controls_.list.string()));
    editor_->document()->setModified(false);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = editor_->toPlainText().toStdString();
        if (text != controls_.list.string()) controls_.list.setString(text);
        if (editor_->markedLine() >= 0) editor_->markErrorLine(-1);
    });
    // A script replaced by an example or a load is one edit of the editor's
    // text, so Ctrl+Z brings the previous one back.
    controls_.list.setOnChange([this] {
        const QString text = QString::fromStdString(controls_.list.string());
        if (editor_->toPlainText() == text) return;
        QTextCursor cursor(editor_->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
    });
    controls_.errtext.setOnChange([this] { showError(QString::fromStdString(controls_.errtext.stringValue())); });
    showError(QString::fromStdString(controls_.errtext.stringValue()));
}

void MainWindow::showError(const QString& text) {
    errtext_->setFullText(text);
    editor_->markErrorLine(text.isEmpty() ? -1 : errorLine(controls_.list.string(), text.toStdString()));
}

// ------------------------------------------------------------------- views

QWidget* MainWindow::buildViewsColumn() {
    auto* column = new QWidget;
    column->setObjectName("viewsColumn");
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* scopeBox = new QGroupBox(tr("Oscilloscope"), column);
    scopeBox->setObjectName("scopePanel");
    auto* sv = new QVBoxLayout(scopeBox);
    scopeWidget_ = new OscilloscopeWidget(display_, scopeBox);
    sv->addWidget(scopeWidget_, 1);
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
        cell->setSpacing(1);
        cell->addWidget(caption(dials[i].title, scopeBox));
        cell->addWidget(bindings::dial(dials[i].model, dials[i].name, scopeBox), 0, Qt::AlignHCenter);
        dialReadouts_[i] = bindings::readout(dials[i].readout, scopeBox);
        dialReadouts_[i]->setFixedWidth(dialReadouts_[i]->fontMetrics().horizontalAdvance("-0.0") + 16);
        cell->addWidget(dialReadouts_[i], 0, Qt::AlignHCenter);
        panel->addLayout(cell);
    }
    auto* menus = new QFormLayout;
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
        display_.controls.holdButton.setOn(on);
        display_.but_onAction();
    });
    auto* saveWave = button(tr("Save waveform"), "saveWaveformButton", scopeBox);
    saveWave->setToolTip(tr("Write the next block's traces to waveform.csv in Documents"));
    connect(saveWave, &QPushButton::clicked, this, [this] { requestExport(false); });
    buttons->addWidget(hold);
    buttons->addWidget(saveWave);
    panel->addLayout(buttons);
    sv->addLayout(panel);
    v->addWidget(scopeBox, 1);

    spectrumBox_ = new QGroupBox(tr("Spectrum"), column);
    spectrumBox_->setObjectName("spectrumPanel");
    auto* pv = new QVBoxLayout(spectrumBox_);
    spectrumWidget_ = new SpectrumWidget(speana_, spectrumBox_);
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
    spanel->addLayout(freq);
    auto* levels = new QFormLayout;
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
    connect(saveResponse_, &QPushButton::clicked, this, [this] { requestExport(true); });
    saveResponse_->setEnabled(false);  // until a measurement runs
    halfPower_ = button(tr("-3 dB"), "halfPowerButton", spectrumBox_);
    halfPower_->setCheckable(true);
    halfPower_->setToolTip(tr("Mark the -3 dB points relative to the pinned cursor, or to the highest point (key 3)"));
    connect(halfPower_, &QPushButton::toggled, spectrumWidget_, &SpectrumWidget::setHalfPowerShown);
    connect(spectrumWidget_, &SpectrumWidget::halfPowerToggled, halfPower_, &QPushButton::setChecked);
    halfPower_->setEnabled(false);  // until a response is shown
    sbuttons->addWidget(shold, 0, 0);
    sbuttons->addWidget(halfPower_, 0, 1);
    sbuttons->addWidget(saveResponse_, 1, 0, 1, 2);
    spanel->addLayout(sbuttons);
    pv->addLayout(spanel);
    v->addWidget(spectrumBox_, 1);
    // What does nothing while a response is shown.
    QWidget* spectrumOnly[5] = {startf, stopf, reflevel, dbscale, shold};
    std::copy(std::begin(spectrumOnly), std::end(spectrumOnly), spectrumControls_);
    return column;
}

// ------------------------------------------------------------------- audio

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
    controls_.rateMenu.selectTag(2);
    controls_.sizeMenu.selectTag(1);
    controls_.channelMenu.selectTag(1);
    controls_.oscilloMenu.selectTag(1);
    form->addRow(tr("Rate"), bindings::popup(popups::kSampleRate.items(), controls_.rateMenu, [this](const PopupControl& s) {
        controller_->ratechanged(s);
        running_ = true;
    }, "rateMenu", box));
    form->addRow(tr("Block"), bindings::popup(popups::kBlockLength.items(), controls_.sizeMenu, [this](const PopupControl& s) {
        controller_->sizechanged(s);
        running_ = true;
    }, "sizeMenu", box));
    form->addRow(tr("Source"), bindings::popup(popups::kSource.items(), controls_.channelMenu,
                                               [this](const PopupControl& s) { controller_->channelChanged(s); },
                                               "channelMenu", box));
    form->addRow(tr("Scope"), bindings::popup(popups::kOscilloscopeMode.items(), controls_.oscilloMenu,
                                              [this](const PopupControl& s) { controller_->oscilloChanged(s); }, "oscilloMenu", box));
    auto* input = bindings::deviceMenu(controls_.popup, "inputDeviceMenu", box);
    auto* output = bindings::deviceMenu(controls_.deviceMenu, "outputDeviceMenu", box);
    // Device names can be long: the menus do not widen the panel.
    for (QComboBox* menu : {input, output}) {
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
        fixWidthFor(value, "0.00");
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
    auto* box = new QGroupBox(tr("Equaliser, %"));
    box->setObjectName("equaliserPanel");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(2);
    SliderControl* bands[9] = {&controls_.eq1, &controls_.eq2, &controls_.eq3, &controls_.eq4, &controls_.eq5,
                               &controls_.eq6, &controls_.eq7, &controls_.eq8, &controls_.eq9};
    static const char* kBandNames[9] = {"60", "120", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (int i = 0; i < 9; ++i) {
        auto* value = new QLabel(box);
        value->setAlignment(Qt::AlignCenter);
        QFont small = value->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        value->setFont(small);
        fixWidthFor(value, "200");
        const std::string name = "eq" + std::to_string(i + 1);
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
