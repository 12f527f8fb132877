// The window's sweep measurement: the impulse response's box (hidden until
// the View menu shows it), and the poll that takes each complete pass of an
// "expsweep" row off the audio thread (the measurement averages, deconvolves
// and analyses it here, on the GUI thread) and shows what came of it: the
// response in the response view, the impulse response and its gate in the
// impulse view, a discarded pass on the status line.

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

#include "export/sweep_export.h"
#include "ui/impulse_widget.h"
#include "ui/main_window.h"
#include "ui/view_widgets.h"

namespace scopelab {

QWidget* MainWindow::buildImpulseBox() {
    impulseBox_ = new QGroupBox(tr("Impulse response"));
    impulseBox_->setObjectName("impulsePanel");
    auto* v = new QVBoxLayout(impulseBox_);
    impulseWidget_ = new ImpulseWidget(impulse_, impulseBox_);
    viewWidgets_.push_back(impulseWidget_);
    v->addWidget(impulseWidget_, 1);
    impulseBox_->setVisible(false);  // until the View menu shows it
    return impulseBox_;
}

void MainWindow::buildSweepMenu() {
    QMenu* view = menu(tr("&View"));
    QAction* shown = view->addAction(tr("&Impulse response"));
    shown->setObjectName("impulseAction");
    shown->setCheckable(true);
    shown->setToolTip(tr("The exponential sweep's impulse response and the gate its response is read through"));
    connect(shown, &QAction::toggled, impulseBox_, &QWidget::setVisible);
}

void MainWindow::pollSweep() {
    SweepMeasurement& m = controller_->sweepMeasurement();
    for (const SweepEvent& e : m.follow()) {
        switch (e.kind) {
            case SweepEvent::Kind::kDiscarded:
                // The passes go on: the next one takes its place.
                statusBar()->showMessage(
                    e.withdrawn ? tr("Sweep %1 was discarded: a dropout found after it came during it; its "
                                     "measurement is withdrawn and measured again")
                                      .arg(e.pass)
                                : tr("Sweep %1 was discarded: a dropout came during it; it is measured again").arg(e.pass),
                    6000);
                break;
            case SweepEvent::Kind::kFailed:
                controller_->showMessage(MessageKind::kNone, e.message);
                break;
            case SweepEvent::Kind::kMeasured: break;
        }
    }
    // A compile starts the measurements afresh; a withdrawal shows the one before.
    const uint64_t measured = m.active() ? m.measured() : 0;
    const uint64_t newest = measured > 0 && !m.latestPasses().empty() ? m.latestPasses().back() : 0;
    // Calibrate changes the response shown, not the measurement.
    if (std::string calibration = m.calibrationText(); calibration != shownCalibration_) {
        shownCalibration_ = std::move(calibration);
        spectrumWidget_->update();
    }
    if (measured == shownSweeps_ && newest == shownPass_) return;
    shownSweeps_ = measured;
    shownPass_ = newest;
    if (measured == 0) {
        impulse_.clear();
    } else {
        const SweepShown shown = sweepShown(m);
        impulse_.show(shown.result, sweepGateText(shown));
    }
    spectrumWidget_->update();
}

}  // namespace scopelab
