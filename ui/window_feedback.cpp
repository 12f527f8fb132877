// What the window tells about itself: the GUI timer's round (redraws,
// readouts, progress), the status line with the devices' real state and the
// source in force, the exports waiting for the cycle and their outcome, and
// messages that are taken away once their condition has ended, and what a
// number field with a comma was read as.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

#include "ui/comma_note.h"
#include "ui/elided_label.h"
#include "ui/main_window.h"
#include "ui/view_widgets.h"

namespace scopelab {
namespace {

// Blocks count as arriving while the last one came less than this long ago.
constexpr qint64 kBlocksArrivingMs = 1000;
constexpr int kSavedMessageMs = 5000;
constexpr int kWaitingMessageMs = 8000;
constexpr qint64 kStatusFiguresMs = 500;

}  // namespace

void MainWindow::poll() {
    pollAnalyser();
    pollSweep();
    for (ViewWidget* w : viewWidgets()) w->updateWhenRequested();
    // The layer names the trigger dial's level, also while no trace comes.
    if (const float dial = display_.dial6->floatValue(); dial != shownTriggerDial_) {
        shownTriggerDial_ = dial;
        scopeWidget_->update();
    }
    if (++slowTicks_ < 2) return;
    slowTicks_ = 0;

    ReadoutField* fields[3] = {&controls_.value1, &controls_.value2, &controls_.value3};
    for (int i = 0; i < 3; ++i) {
        const uint64_t n = fields[i]->updateCount();
        if (n != shownValues_[i]) {
            shownValues_[i] = n;
            // The same text again would repaint the field all the same.
            const QString text = QString::fromStdString(fields[i]->stringValue());
            if (values_[i]->text() != text) values_[i]->setText(text);
        }
    }
    DialReadout* readouts[3] = {display_.ch1offset, display_.ch2offset, display_.trigvolt};
    for (int i = 0; i < 3; ++i) {
        const QString text = QString::fromStdString(readouts[i]->stringValue());
        if (dialReadouts_[i]->text() != text) dialReadouts_[i]->setText(text);
    }
    progress_->setValue(static_cast<int>(std::lround(std::clamp(controls_.progress.doubleValue(), 0.0, 1.0) * 1000.0)));
    calButton_->setChecked(controller_->calibrationOn());

    // The spectrum panel while a measurement runs.
    const bool measuring = controller_->network().spesw() == 1;
    const QString title =
        spectrumWidget_->showsResponse() || spectrumWidget_->showsSweep() ? tr("Response") : tr("Spectrum");
    if (spectrumBox_->title() != title) spectrumBox_->setTitle(title);
    for (QWidget* w : spectrumControls_) w->setEnabled(!measuring);
    saveResponse_->setEnabled(measuring);
    noteMeasurement(measuring);
    halfPower_->setEnabled(spectrumWidget_->showsResponse() && spectrumWidget_->layerShown());

    pollFeedback();
    // Words at once, figures (the load above all, which changes every round)
    // at most twice a second: each change repaints the status line.
    const QString status = statusText();
    if (status != status_->text()) {
        static const QRegularExpression figures(QStringLiteral("[0-9.]+"));
        const bool wordsChanged = QString(status).remove(figures) != QString(status_->text()).remove(figures);
        if (wordsChanged || !statusShown_.isValid() || statusShown_.elapsed() >= kStatusFiguresMs) {
            status_->setFullText(status);
            statusShown_.start();
        }
    }
}

void MainWindow::noteMeasurement(bool measuring) {
    QString note;
    if (measuring) {
        const PreciseResponse precise = controller_->preciseResponse();
        if (precise.available && precise.loopDelay >= 0) {
            note += tr("   loop delay %1 samples").arg(QString::number(precise.loopDelay, 'f', 1));
        }
        const bool file = precise.calibrationFile.applied;
        // Said when not applied, and when applied across a restart or a
        // dropout with the reference aligned by the known latency's change.
        const bool said = precise.calibration != PreciseCalibration::kOff &&
                          (precise.calibration != PreciseCalibration::kApplied || precise.calibrationAligned);
        if (said) {
            note += (file ? tr("   reference calibration %1") : tr("   calibration %1"))
                        .arg(QString::fromStdString(precise.calibrationText()));
        }
        if (file) note += "   " + QString::fromStdString(precise.calibrationFile.shortText());
        calButton_->setToolTip(tr("Calibration %1").arg(QString::fromStdString(precise.calibrationText())));
    } else {
        calButton_->setToolTip(tr("Take the current response as the reference, or switch calibration off"));
    }
    measurementNote_ = note;
}

MessageKind MainWindow::takePostedMessages() {
    if (!controller_->showPendingMessages()) return MessageKind::kNone;
    shownMessageText_ = controls_.errtext.stringValue();
    shownMessage_ = controls_.errkind;
    if (shownMessage_ == MessageKind::kExport) ++exportFailures_;
    deviceStalledSinceMessage_ = false;
    return shownMessage_;
}

void MainWindow::pollFeedback() {
    const uint64_t cycles = controller_->counters().cycles.load(std::memory_order_relaxed);
    if (cycles != lastCycles_) {
        lastCycles_ = cycles;
        sinceLastCycle_.restart();
    }
    blocksArriving_ = sinceLastCycle_.elapsed() < kBlocksArrivingMs;

    takePostedMessages();
    // A message replaced by another (a compile, a load) is no longer ours to clear.
    if (shownMessage_ != MessageKind::kNone && controls_.errtext.stringValue() != shownMessageText_) {
        shownMessage_ = MessageKind::kNone;
    }
    // A device message goes once blocks flow again after they had stopped.
    if (shownMessage_ == MessageKind::kDevice) {
        if (!blocksArriving_) {
            deviceStalledSinceMessage_ = true;
        } else if (deviceStalledSinceMessage_ && running_) {
            controller_->showMessage(MessageKind::kNone, "");
            shownMessage_ = MessageKind::kNone;
        }
    }

    if (pendingExport_ == Pending::None) return;
    const bool response = pendingExport_ == Pending::Response;
    if (response && controller_->network().spesw() != 1) {
        // The measurement ended before a point was drawn: the request would
        // otherwise export the first point of a later measurement.
        controller_->cancelResponseExport();
        pendingExport_ = Pending::None;
        statusBar()->showMessage(tr("Save response cancelled: the measurement has stopped"), kSavedMessageMs);
        return;
    }
    const bool waiting = response ? controller_->responseExportWaiting() : controller_->waveformExportWaiting();
    if (waiting) return;
    pendingExport_ = Pending::None;
    // The writer has the rows; once they are in the file, a failure has been reported.
    controller_->flushWaveformFile();
    takePostedMessages();
    if (exportFailures_ != exportFailuresAtRequest_) {
        statusBar()->clearMessage();
        return;
    }
    if (shownMessage_ == MessageKind::kExport) {
        controller_->showMessage(MessageKind::kNone, "");
        shownMessage_ = MessageKind::kNone;
    }
    const QString path = QString::fromStdString(controller_->documentsDirectory() + "/waveform.csv");
    showSaved(response ? tr("Saved the response to %1").arg(path) : tr("Saved the waveform to %1").arg(path));
}

void MainWindow::requestExport(bool response) {
    exportFailuresAtRequest_ = exportFailures_;
    const QString path = QString::fromStdString(controller_->documentsDirectory() + "/waveform.csv");
    if (response) {
        if (controller_->network().spesw() != 1) return;
        controller_->requestResponseExport();
        pendingExport_ = Pending::Response;
        statusBar()->showMessage(tr("Waiting for the next response point to save the response to %1").arg(path),
                                 kWaitingMessageMs);
    } else {
        controller_->requestWaveformExport();
        pendingExport_ = Pending::Waveform;
        statusBar()->showMessage(blocksArriving_ && running_
                                     ? tr("Waiting for the next block to save the waveform to %1").arg(path)
                                     : tr("Waiting for the next block (press Start) to save the waveform to %1").arg(path),
                                 kWaitingMessageMs);
    }
}

void MainWindow::showSaved(const QString& what) { statusBar()->showMessage(what, kSavedMessageMs); }

QString MainWindow::statusText() const {
    const Oscilloscope& c = *controller_;
    auto deviceName = [](const PopupControl& menu) {
        for (const PopupItem& item : menu.items()) {
            if (item.tag == menu.selectedTag()) return QString::fromStdString(item.title);
        }
        return menu.items().empty() ? QString("none") : QString::fromStdString(menu.items().front().title);
    };
    const int32_t rate = c.sampleRate();
    const int32_t block = c.blockLength();
    const double period = rate > 0 ? static_cast<double>(block) / rate : 0.0;
    const double cycle = static_cast<double>(c.counters().lastCycleNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
    // Stopped, no cycle runs: the last one's time is no load.
    const double load = running_ && period > 0 ? 100.0 * cycle / period : 0.0;
    // Blocks the cycle could not process; blocks from dropped cards are expected and not losses.
    const uint64_t dropped = c.counters().refusedBlocks.load();
    CardCounters in, out;
    if (AFSoundcard* card = c.cards().input()) in = card->counters();
    if (AFSoundcard* card = c.cards().output()) out = card->counters();
    const uint64_t xruns = in.overflows + out.underruns + out.overflows;
    // The latency the output's slack costs, and a stream thread without real-time scheduling.
    const auto cardTiming = [](const CardCounters& i, const CardCounters& o) {
        QString text;
        if (o.slackSeconds >= 0) text += tr("   output slack %1 ms").arg(QString::number(1000.0 * o.slackSeconds, 'f', 1));
        if (const int32_t blocks = std::max(i.periodBlocks, o.periodBlocks); blocks > 1)
            text += tr("   device period %1 blocks").arg(blocks);
        if (const double p = std::max(i.shortServerPeriodSeconds, o.shortServerPeriodSeconds); p > 0)
            text += tr("   JACK period %1 ms, under the safety level's %2 ms: dropouts likely when busy")
                        .arg(QString::number(1000.0 * p, 'f', 1))
                        .arg(QString::number(1000.0 * std::max(i.leastPeriodSeconds, o.leastPeriodSeconds), 'f', 0));
        if (i.realtime == 0 || o.realtime == 0) text += tr("   no real-time priority: dropouts likely when busy");
        return text;
    };
    // The source in force, which a refused pop-up choice does not change.
    const QString source = !c.soundFileMode() ? tr("Source: sound card")
                           : c.playing()         ? tr("Source: sound file, playing")
                                                : tr("Source: sound file, not playing");
    const bool arriving = sinceLastCycle_.isValid() && sinceLastCycle_.elapsed() < kBlocksArrivingMs;
    const QString state = !running_ ? tr("stopped") : arriving ? tr("running") : tr("started, no blocks arriving");
    const QString pending = pendingExport_ == Pending::Waveform   ? tr("   waveform to be saved")
                            : pendingExport_ == Pending::Response ? tr("   response to be saved")
                                                                  : QString();
    // The measurement's words (a calibration not applied and why) come right
    // after the state: a line cut to the window's width loses figures first.
    return QString("%1   %2   In: %3   Out: %4   %5 Hz   %6 samples   load %7 %   dropped blocks %8   xruns %9")
               .arg(state + measurementNote_, source, deviceName(controls_.popup), deviceName(controls_.deviceMenu))
               .arg(rate)
               .arg(block)
               .arg(QString::number(load, 'f', 1))
               .arg(dropped)
               .arg(xruns) +
           cardTiming(in, out) + pending;
}

void MainWindow::noteCommas() {
    const SpeanaControls& sc = speana_.controls;
    std::string note = commaNote(tr("Start Hz").toStdString(), sc.startf.stringValue(), sc.startf.floatValue());
    if (note.empty()) note = commaNote(tr("Stop Hz").toStdString(), sc.stopf.stringValue(), sc.stopf.floatValue());
    if (!note.empty()) {
        controller_->showMessage(MessageKind::kNumberField, note);
    } else if (!commaNoteShown_.empty() && controls_.errtext.stringValue() == commaNoteShown_) {
        controller_->showMessage(MessageKind::kNone, "");
    }
    commaNoteShown_ = note;
}

}  // namespace scopelab
