// The window's analyser: its settings dialog and its switches in the View
// menu (the spectrum view's analyser mode, the settings). The spectrogram,
// which reads it, is a view of its own (ui/spectrogram_window_view.h).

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
#include "ui/window_view.h"
#include "ui/view_widgets.h"

namespace scopelab {

using panel::button;
using panel::choices;
using panel::levelBox;

namespace {

// The smoothing list shows these entries in this order, so the box's index is also the index into
// this array: index 4 is 6, "1/6 octave". The 0 has to stay first, because "Off" is put at the
// head of the list by hand and the loop that adds the fractions skips 0.
constexpr int kSmoothings[] = {0, 1, 2, 3, 6, 12, 24, 48};

}  // namespace

// Each widget gets its value from the analyser's current settings before any signal is connected,
// so filling the dialog never runs `apply`. The dialog belongs to the window and stays hidden
// until its menu entry is triggered.
void MainWindow::buildAnalyserSettings() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName("analyserDialog");
    dialog->setWindowTitle(tr("Analyser settings"));
    auto* form = new QFormLayout(dialog);
    const LiveAnalyserSettings& s = analyser_.settings();
    QStringList lengths;
    int lengthIndex = 0;
    // Entry i stands for 256 << i, from 256 at index 0 to 65536 at index 8; `apply` turns the
    // index back into a length by the same rule. A length that matches no entry leaves index 0
    // selected.
    for (int n = 256, i = 0; n <= 65536; n *= 2, ++i) {
        lengths << QString::number(n);
        if (n == s.analysis.fftLength) lengthIndex = i;
    }
    auto* fft = choices("analyserFft", lengths, lengthIndex, dialog);
    // The index is cast to AnalysisWindow and back, so the entries must follow the order of the
    // enumeration's values. The averaging and weighting lists depend on their enumerations in the
    // same way.
    auto* window = choices("analyserWindow", {tr("Hann"), tr("Flat-top (levels within 0.01 dB)"),
                                              tr("Blackman-Harris (sidelobes below -150 dB)")},
                           static_cast<int>(s.analysis.window), dialog);
    // Any overlap other than 0 or 50 selects the 75 % entry.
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
    // The search ended one past the last entry, an index the list does not have. Moving `offered`
    // to the start selects "Off", and the analyser is told here as well because `apply` is not
    // connected yet; otherwise the box and the analyser would disagree.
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
    // The lowest top sits the least range above the lowest level, so even there the smallest range
    // still ends at the lowest level and not below it.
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
    // One handler serves every setting: it reads all the widgets again whichever one changed. It
    // starts from a copy of the current settings, so a field without a widget keeps its value. The
    // pointers are captured by value because the handler outlives this function's locals.
    auto apply = [this, fft, window, overlap, average, frames, smoothing, weighting, density, top, range] {
        LiveAnalyserSettings n = analyser_.settings();
        // Index 5, for example, gives 256 << 5 = 8192.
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
    // A spin box reports each step and, with Qt's default keyboard tracking, each digit typed:
    // entering 12 applies 1 first and then 12.
    connect(frames, &QSpinBox::valueChanged, this, apply);
    connect(density, &QCheckBox::toggled, this, apply);
    connect(top, &QDoubleSpinBox::valueChanged, this, apply);
    connect(range, &QDoubleSpinBox::valueChanged, this, apply);
    // This goes straight to the analyser and not through `apply`, since no setting changes; the
    // frame count beside the button follows at a later poll.
    connect(reset, &QPushButton::clicked, this, [this] { analyser_.resetAverage(); });
    // pollAnalyser() writes the frame count through these two members, which are set together, so
    // its null test on the label covers the dialog too.
    analyserFill_ = fill;
    analyserDialog_ = dialog;

    QMenu* view = menu(tr("&View"));
    view->addSeparator();
    QAction* mode = view->addAction(tr("Spectrum as dBFS &analyser"));
    mode->setObjectName("analyserAction");
    mode->setCheckable(true);
    // The analyser is switched before the repaint is asked for and the added views are told, so
    // whoever reads it in response finds the new state.
    connect(mode, &QAction::toggled, this, [this](bool on) {
        analyser_.setOn(on);
        spectrumWidget_->update();
        analyserChanged(WindowView::AnalyserChange::kSwitched);
    });
    QAction* settings = view->addAction(tr("Analyser &settings..."));
    settings->setObjectName("analyserSettingsAction");
    // show() does not block, so the dialog can stay open beside the window; raise() brings it
    // forward when it is already open behind another.
    connect(settings, &QAction::triggered, dialog, [dialog] {
        dialog->show();
        dialog->raise();
    });
}

// The added views hear of new rows only when update() returns true; the frame count below is
// refreshed either way.
void MainWindow::pollAnalyser() {
    if (analyser_.update(controller_->sampleRate())) analyserChanged(WindowView::AnalyserChange::kRowsCame);
    // The text is built only while the dialog can be seen, so a hidden dialog costs nothing per
    // poll.
    if (analyserFill_ && analyserDialog_->isVisible()) {
        const AnalyserSettings& s = analyser_.settings().analysis;
        // Only linear averaging is shown against its target: a count of 3 with 16 frames set reads
        // "3 of 16 frames", in the other modes "3 frames".
        const QString text = s.averaging == Averaging::Linear
                                 ? tr("%1 of %2 frames").arg(analyser_.averageCount()).arg(s.frames)
                                 : tr("%1 frames").arg(analyser_.averageCount());
        if (analyserFill_->text() != text) analyserFill_->setText(text);
    }
}

}  // namespace scopelab
