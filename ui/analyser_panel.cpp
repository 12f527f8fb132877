// The window's analyser: the spectrogram's box (its view and panel), the
// analyser's settings dialog, and their switches in the View menu (the
// spectrum view's analyser mode, the settings, the spectrogram shown or
// hidden).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "ui/main_window.h"
#include "ui/panel_parts.h"
#include "ui/spectrogram_widget.h"
#include "ui/view_widgets.h"

namespace scopelab {

using panel::button;

namespace {

QComboBox* choices(const char* name, const QStringList& items, int current, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

QDoubleSpinBox* levelBox(const char* name, double low, double high, double value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(0);
    box->setSingleStep(10);
    box->setValue(value);
    box->setSuffix(" dB");
    return box;
}

constexpr int kSmoothings[] = {0, 1, 2, 3, 6, 12, 24, 48};

}  // namespace

QWidget* MainWindow::buildSpectrogramBox() {
    spectrogramBox_ = new QGroupBox(tr("Spectrogram"));
    spectrogramBox_->setObjectName("spectrogramPanel");
    // The panel stands beside the view, so that the box adds little height.
    auto* v = new QHBoxLayout(spectrogramBox_);
    spectrogramWidget_ = new SpectrogramWidget(spectrogram_, spectrogramBox_);
    viewWidgets_.push_back(spectrogramWidget_);
    v->addWidget(spectrogramWidget_, 1);
    const SpectrogramScale& scale = analyser_.spectrogramScale();
    auto* floor = levelBox("spectrogramFloor", -200, 9, scale.floorDb, spectrogramBox_);
    auto* ceiling = levelBox("spectrogramCeiling", -199, 10, scale.ceilingDb, spectrogramBox_);
    auto* axis = choices("spectrogramAxis", {tr("Log"), tr("Linear")}, scale.logAxis ? 0 : 1, spectrogramBox_);
    auto* channel = choices("spectrogramChannel", {tr("Left"), tr("Right")}, scale.channel, spectrogramBox_);
    auto apply = [this, floor, ceiling, axis, channel] {
        // The ceiling stays at least 1 dB above the floor.
        floor->setMaximum(ceiling->value() - 1);
        ceiling->setMinimum(floor->value() + 1);
        SpectrogramScale s;
        s.floorDb = floor->value();
        s.ceilingDb = ceiling->value();
        s.logAxis = axis->currentIndex() == 0;
        s.channel = channel->currentIndex();
        analyser_.setSpectrogramScale(s);
        keepAnalyserSettings();
        spectrogram_.refresh();
    };
    connect(floor, &QDoubleSpinBox::valueChanged, this, apply);
    connect(ceiling, &QDoubleSpinBox::valueChanged, this, apply);
    connect(axis, &QComboBox::currentIndexChanged, this, apply);
    connect(channel, &QComboBox::currentIndexChanged, this, apply);
    auto* hold = button(tr("Hold"), "spectrogramHold", spectrogramBox_);
    hold->setCheckable(true);
    connect(hold, &QPushButton::toggled, this, [this](bool on) {
        analyser_.setHold(on);
        spectrogram_.refresh();
    });
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(tr("Floor"), spectrogramBox_), 0, 0);
    grid->addWidget(floor, 0, 1);
    grid->addWidget(new QLabel(tr("Axis"), spectrogramBox_), 0, 2);
    grid->addWidget(axis, 0, 3);
    grid->addWidget(new QLabel(tr("Ceiling"), spectrogramBox_), 1, 0);
    grid->addWidget(ceiling, 1, 1);
    grid->addWidget(new QLabel(tr("Channel"), spectrogramBox_), 1, 2);
    grid->addWidget(channel, 1, 3);
    grid->addWidget(hold, 0, 4);
    grid->setRowStretch(2, 1);
    v->addLayout(grid);
    spectrogramBox_->setVisible(false);  // until the View menu shows it
    return spectrogramBox_;
}

void MainWindow::buildAnalyserSettings() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName("analyserDialog");
    dialog->setWindowTitle(tr("Analyser settings"));
    auto* form = new QFormLayout(dialog);
    const LiveAnalyserSettings& s = analyser_.settings();
    QStringList lengths;
    int lengthIndex = 0;
    for (int n = 256, i = 0; n <= 65536; n *= 2, ++i) {
        lengths << QString::number(n);
        if (n == s.analysis.fftLength) lengthIndex = i;
    }
    auto* fft = choices("analyserFft", lengths, lengthIndex, dialog);
    auto* window = choices("analyserWindow", {tr("Hann"), tr("Flat-top (levels within 0.01 dB)"),
                                              tr("Blackman-Harris (sidelobes below -150 dB)")},
                           static_cast<int>(s.analysis.window), dialog);
    auto* overlap = choices("analyserOverlap", {"0 %", "50 %", "75 %"},
                            s.analysis.overlapPercent == 0 ? 0 : s.analysis.overlapPercent == 50 ? 1 : 2, dialog);
    auto* average = choices("analyserAverage", {tr("Off"), tr("Exponential"), tr("Linear"), tr("Peak hold")},
                            static_cast<int>(s.analysis.averaging), dialog);
    auto* frames = new QSpinBox(dialog);
    frames->setObjectName("analyserFrames");
    frames->setRange(1, SpectrumAverage::kMaxFrames);
    frames->setValue(s.analysis.frames);
    frames->setToolTip(tr("Linear: the frames averaged; exponential: the time constant in frames"));
    auto* reset = button(tr("Reset"), "analyserReset", dialog);
    auto* fill = new QLabel(dialog);
    fill->setObjectName("analyserFill");
    QStringList fractions{tr("Off")};
    for (int n : kSmoothings)
        if (n > 0) fractions << QString("1/%1 octave").arg(n);
    // A fraction the list does not offer (a store edited by hand) is off.
    const int* offered = std::find(std::begin(kSmoothings), std::end(kSmoothings), s.levels.smoothing);
    if (offered == std::end(kSmoothings)) {
        LiveAnalyserSettings off = s;
        off.levels.smoothing = 0;
        (void)analyser_.setSettings(off);
        offered = std::begin(kSmoothings);
    }
    auto* smoothing = choices("analyserSmoothing", fractions, static_cast<int>(offered - std::begin(kSmoothings)), dialog);
    auto* weighting = choices("analyserWeighting", {"A", "C", "Z"}, static_cast<int>(s.levels.weighting), dialog);
    auto* density = new QCheckBox(tr("Levels per hertz (dB re 1 RMS/\u221AHz)"), dialog);
    density->setObjectName("analyserDensity");
    density->setChecked(s.levels.unit == LevelUnit::PerHertz);
    auto* top = levelBox("analyserTop", kAnalyserLowestDb + kAnalyserLeastRangeDb, kAnalyserHighestDb, s.topDb, dialog);
    auto* range = levelBox("analyserRange", kAnalyserLeastRangeDb, kAnalyserHighestDb - kAnalyserLowestDb, s.rangeDb,
                           dialog);
    form->addRow(tr("FFT length"), fft);
    form->addRow(tr("Window"), window);
    form->addRow(tr("Overlap"), overlap);
    form->addRow(tr("Averaging"), average);
    form->addRow(tr("Frames"), frames);
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addWidget(fill, 1);
    form->addRow(QString(), resetRow);
    form->addRow(tr("Smoothing"), smoothing);
    form->addRow(tr("Weighting"), weighting);
    form->addRow(QString(), density);
    form->addRow(tr("Top"), top);
    form->addRow(tr("Range"), range);
    auto apply = [this, fft, window, overlap, average, frames, smoothing, weighting, density, top, range] {
        LiveAnalyserSettings n = analyser_.settings();
        n.analysis.fftLength = 256 << fft->currentIndex();
        n.analysis.window = static_cast<AnalysisWindow>(window->currentIndex());
        n.analysis.overlapPercent = overlap->currentIndex() == 0 ? 0 : overlap->currentIndex() == 1 ? 50 : 75;
        n.analysis.averaging = static_cast<Averaging>(average->currentIndex());
        n.analysis.frames = frames->value();
        n.levels.smoothing = kSmoothings[smoothing->currentIndex()];
        n.levels.weighting = static_cast<Weighting>(weighting->currentIndex());
        n.levels.unit = density->isChecked() ? LevelUnit::PerHertz : LevelUnit::Dbfs;
        n.topDb = top->value();
        n.rangeDb = range->value();
        (void)analyser_.setSettings(n);  // every widget holds its value to what the analyser takes
        keepAnalyserSettings();
        spectrumWidget_->update();
    };
    for (QComboBox* box : {fft, window, overlap, average, smoothing, weighting})
        connect(box, &QComboBox::currentIndexChanged, this, apply);
    connect(frames, &QSpinBox::valueChanged, this, apply);
    connect(density, &QCheckBox::toggled, this, apply);
    connect(top, &QDoubleSpinBox::valueChanged, this, apply);
    connect(range, &QDoubleSpinBox::valueChanged, this, apply);
    connect(reset, &QPushButton::clicked, this, [this] { analyser_.resetAverage(); });
    analyserFill_ = fill;
    analyserDialog_ = dialog;

    QMenu* view = menu(tr("&View"));
    view->addSeparator();
    QAction* mode = view->addAction(tr("Spectrum as dBFS &analyser"));
    mode->setObjectName("analyserAction");
    mode->setCheckable(true);
    connect(mode, &QAction::toggled, this, [this](bool on) {
        analyser_.setOn(on);
        spectrumWidget_->update();
        spectrogram_.refresh();
    });
    QAction* settings = view->addAction(tr("Analyser &settings..."));
    settings->setObjectName("analyserSettingsAction");
    connect(settings, &QAction::triggered, dialog, [dialog] {
        dialog->show();
        dialog->raise();
    });
    QAction* shown = view->addAction(tr("S&pectrogram"));
    shown->setObjectName("spectrogramAction");
    shown->setCheckable(true);
    connect(shown, &QAction::toggled, spectrogramBox_, &QWidget::setVisible);
}

void MainWindow::pollAnalyser() {
    if (analyser_.update(controller_->sampleRate())) spectrogram_.rowsCame();
    if (analyserFill_ && analyserDialog_->isVisible()) {
        const AnalyserSettings& s = analyser_.settings().analysis;
        const QString text = s.averaging == Averaging::Linear
                                 ? tr("%1 of %2 frames").arg(analyser_.averageCount()).arg(s.frames)
                                 : tr("%1 frames").arg(analyser_.averageCount());
        if (analyserFill_->text() != text) analyserFill_->setText(text);
    }
}

}  // namespace scopelab
