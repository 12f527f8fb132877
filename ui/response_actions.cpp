/*
 * Adds the commands for a measured response to the File and View menus and carries them out:
 * saving, plotting, and loading references, calibrations and limits. A menu handler asks for a
 * path and passes it to a method that does the work and reports through the signals done and
 * failed. The reference, the limits and the compare flag live here and are combined with the
 * controller's latest measurement whenever something is saved or drawn, while a calibration is
 * handed to the controller. The spectrum widget gets callbacks that read the same state, so a
 * change of it ends in a repaint request.
 */
#include "ui/response_actions.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <ctime>

#include "app/channel_outputs.h"
#include "base/number_text.h"
#include "export/calibration_file.h"
#include "export/distortion_file.h"
#include "ui/qt_painter.h"
#include "ui/response_report_image.h"
#include "ui/view_widgets.h"
#include "ui/menus.h"
#include "ui/window_settings.h"
#include "views/distortion_layer.h"
#include "views/distortion_panel.h"
#include "views/impulse_panel.h"
#include "views/response_layer.h"
#include "views/response_report.h"

namespace scopelab {

QMenu* ResponseActions::fileMenu(QMainWindow& window) {
    // Menu bar entries without a menu are skipped, and titles are compared without their mnemonic
    // mark, so "&File" matches. When nothing matches, a new menu goes at the end of the bar.
    for (QAction* action : window.menuBar()->actions()) {
        QMenu* menu = action->menu();
        if (menu && menu->title().remove('&') == "File") return menu;
    }
    return window.menuBar()->addMenu(tr("&File"));
}

ResponseActions::ResponseActions(QMainWindow& window, Oscilloscope& controller, SpectrumWidget& spectrum)
    : QObject(&window), window_(window), controller_(controller), spectrum_(spectrum) {
    setObjectName("responseActions");
    QMenu* menu = fileMenu(window);
    menu->addSeparator();
    saveFrd_ = menu->addAction(tr("Save response as FRD…"));
    saveDistortion_ = menu->addAction(tr("Save distortion…"));
    exportPlot_ = menu->addAction(tr("Export response plot…"));
    plotDistortion_ = menu->addAction(tr("Distortion in response plot"));
    plotDistortion_->setCheckable(true);
    loadReference_ = menu->addAction(tr("Load reference FRD…"));
    compareAction_ = menu->addAction(tr("Compare with reference"));
    clearReference_ = menu->addAction(tr("Clear reference"));
    compareAction_->setCheckable(true);
    loadCalibration_ = menu->addAction(tr("Load calibration…"));
    loadCalibration_->setToolTip(tr("A calibration file of the microphone or interface (Hz dB [degrees]), divided "
                                    "out of the precise outputs; apart from the Calibrate button's reference"));
    clearCalibration_ = menu->addAction(tr("Clear calibration file"));
    clearCalibration_->setEnabled(false);
    loadLimits_ = menu->addAction(tr("Load limits…"));
    loadLimits_->setToolTip(tr("Lower and upper dB against Hz (optional phase and THD limits) the response is "
                               "judged against"));
    clearLimits_ = menu->addAction(tr("Clear limits"));
    clearLimits_->setEnabled(false);
    saveResults_ = menu->addAction(tr("Save results…"));
    saveResults_->setToolTip(tr("The run, every point (dB, degrees, uncertainty, flags, distortion, verdict) and "
                                "the verdict as JSON"));
    distortionCurves_ = menuTitled(window.menuBar(), tr("&View"))->addAction(tr("Distortion curves"));
    distortionCurves_->setCheckable(true);
    distortionCurves_->setToolTip(tr("THD and the harmonics H2 to H9 of the precise detector over the response"));
    // The switch keeps no state of its own beyond its check mark: the drawing pass below reads it
    // on each paint, so a repaint is enough.
    connect(distortionCurves_, &QAction::toggled, this, [this] { spectrum_.update(); });
    saveFrd_->setToolTip(tr("The latest complete sweep in Hz, dB and degrees"));
    saveDistortion_->setToolTip(tr("The latest complete sweep's harmonics H2 to H9, THD and THD+N at each point"));
    // Brings Compare and Clear reference into their state without a reference. It runs after the
    // actions exist, since it uses them, and before the signals are connected.
    referenceChanged();

    connect(saveFrd_, &QAction::triggered, this, [this] {
        const QString path = askSavePath(tr("Save response as FRD"), "frd", "response.frd",
                                         tr("FRD files (*.frd);;All files (*)"));
        if (!path.isEmpty()) saveFrd(path);
    });
    connect(saveDistortion_, &QAction::triggered, this, [this] {
        const QString path = askSavePath(tr("Save distortion"), "distortion", "distortion.txt",
                                         tr("Text files (*.txt);;All files (*)"));
        if (!path.isEmpty()) saveDistortion(path);
    });
    connect(exportPlot_, &QAction::triggered, this, [this] {
        const QString svgFilter = tr("SVG image (*.svg)");
        // The dialog writes the chosen filter here, and it decides the ending below: "plot" with
        // the SVG filter becomes "plot.svg", "plot.PNG" stays as it is, and "plot.v2" with the PNG
        // filter becomes "plot.v2.png".
        QString filter;
        QString path = QFileDialog::getSaveFileName(&window_, tr("Export response plot"), startFolder("plot") + "/response.png",
                                                    tr("PNG image (*.png)") + ";;" + svgFilter, &filter);
        if (path.isEmpty()) return;
        WindowSettings().keepFolderOf("plot", path);
        // A name without a format's ending gets the one of the chosen filter.
        if (!path.endsWith(".png", Qt::CaseInsensitive) && !path.endsWith(".svg", Qt::CaseInsensitive))
            path += filter == svgFilter ? ".svg" : ".png";
        exportPlot(path);
    });
    connect(loadReference_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(&window_, tr("Load reference FRD"), startFolder("reference"),
                                                          tr("FRD files (*.frd *.txt);;All files (*)"));
        // A cancelled dialog returns an empty path; the kept folder and the present reference then
        // stay as they were.
        if (path.isEmpty()) return;
        WindowSettings().keepFolderOf("reference", path);
        loadReference(path);
    });
    connect(loadCalibration_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(&window_, tr("Load calibration"), startFolder("calibration"),
                                                          tr("Calibration files (*.txt *.cal *.frd);;All files (*)"));
        if (path.isEmpty()) return;
        WindowSettings().keepFolderOf("calibration", path);
        loadCalibration(path);
    });
    connect(clearCalibration_, &QAction::triggered, this, [this] { clearCalibration(); });
    connect(loadLimits_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(&window_, tr("Load limits"), startFolder("limits"),
                                                          tr("Limits files (*.txt *.lim);;All files (*)"));
        if (path.isEmpty()) return;
        WindowSettings().keepFolderOf("limits", path);
        loadLimits(path);
    });
    connect(clearLimits_, &QAction::triggered, this, [this] { clearLimits(); });
    connect(saveResults_, &QAction::triggered, this, [this] {
        const QString path = askSavePath(tr("Save results"), "results", "results.json",
                                         tr("JSON files (*.json);;All files (*)"));
        if (!path.isEmpty()) saveResults(path);
    });
    // Also fires when setCompare() itself changes the check mark; the comparison there ends the
    // round trip.
    connect(compareAction_, &QAction::toggled, this, [this](bool on) { setCompare(on); });
    connect(clearReference_, &QAction::triggered, this, [this] { clearReference(); });

    // While the script measures by sweep the view shows its response, with
    // the reference and Compare.
    spectrum_.setSweepSource([this]() -> std::optional<SpectrumWidget::SweepPicture> {
        const SweepMeasurement& m = controller_.sweepMeasurement();
        // No picture means that no sweep is being measured.
        if (!m.active()) return std::nullopt;
        SpectrumWidget::SweepPicture picture;
        picture.shown.measured = m.shownResponse();
        picture.shown.summary.rate = m.sweepPlan().rate;
        picture.shown.summary.points = static_cast<int>(picture.shown.measured.size());
        // Complete from the first finished measurement on; until then the response may be shown
        // without being marked as complete.
        picture.shown.summary.complete = m.measured() > 0;
        picture.shown.reference = reference_;
        picture.shown.compare = compare_;
        // The difference needs the reference's curve, so it is computed only under this test.
        // setCompare() and referenceChanged() keep compare_ off while there is no reference, which
        // is what makes the dereference valid.
        if (picture.shown.comparing())
            picture.shown.difference = compareResponses(picture.shown.measured, reference_->curve);
        // Before the first measurement the title tells the sweep's length, afterwards the
        // measurement's number and delay, as in "exponential sweep 2: delay … samples". The
        // calibration text and the note on the reference follow, each after a semicolon.
        picture.title = m.measured() == 0 ? "exponential sweep: " + m.sweepPlan().lengthText()
                                          : "exponential sweep " + std::to_string(m.measured()) + ": delay " +
                                                fixedText(m.latest().delaySamples, 3) + " samples";
        if (const std::string calibration = m.calibrationText(); !calibration.empty()) picture.title += "; " + calibration;
        if (picture.shown.comparing()) picture.title += "; minus the reference";
        return picture;
    });
    // While comparing, the cursors read the difference the pass draws.
    spectrum_.setComparisonSource([this] { return compare_ ? shown().difference : ResponseCurve{}; });
    // The pass over the response view, while it shows a response.
    spectrum_.afterDraw = [this](Painter& painter) {
        SpectrumWidget::Drawn drawn;
        // In any other mode the pass draws nothing and returns the default result, with neither a
        // lowest row nor a pointer text set here.
        if (controller_.network().spesw() != 1) return drawn;
        const ResponsePointSet& set = controller_.responsePoints().latest();
        // Built once per paint and used for both the lines and the texts, so the two agree even
        // though the distortion curves are drawn between them.
        ResponseShown now = showResponse(set, controller_.preciseResponse(), reference_, compare_);
        if (limits_) {
            // The table is fetched here just for the verdict; the curves further down fetch theirs
            // only when they are switched on.
            const DistortionTable distortion = controller_.preciseDistortion();
            judgeAgainst(now, *limits_, &distortion);
        }
        if (controller_.measuresSeveralChannels())
            now.otherChannels = furtherChannels(controller_.measuredChannels());
        Speana& view = spectrum_.view();
        // Loaded once, so that lines, curves and texts of one pass use the same size even if the
        // view's changes meanwhile. toView() brings the pointer into these view units.
        const float w = view.width.load(), h = view.height.load();
        drawResponseLayerLines(painter, set, now, w, h);
        if (distortionCurves_->isChecked()) {
            const DistortionTable table = controller_.preciseDistortion();
            const SpeanaTraceInfo& info = view.acquiredTraceInfo();
            drawn.lowestRow = distortion_layer::draw(painter, info, table, w, h);
            // The readout of the point under the pointer, near the view's foot.
            const QPoint pointer = spectrum_.mapFromGlobal(QCursor::pos());
            // The pass runs on a paint, not on a mouse event, so it asks for the cursor's position
            // itself. With the pointer outside the widget there is no reading.
            if (spectrum_.rect().contains(pointer)) {
                const QPointF at = spectrum_.toView(QPointF(pointer));
                const std::string text = distortion_layer::reading(info, table, w, static_cast<float>(at.x()));
                drawn.pointerText = distortion_layer::drawReading(painter, text, w, h);
            }
        }
        // The pass's texts last, on their boxes over the distortion curves.
        drawResponseLayerTexts(painter, set, now, w, h);
        return drawn;
    };
}

QString ResponseActions::askSavePath(const QString& title, const QString& dialog, const QString& name,
                                     const QString& filter) {
    // `dialog` is the key under which the folder is both looked up and kept, so each kind of file
    // has its own starting folder. A cancelled dialog keeps nothing and returns an empty path, on
    // which the callers do nothing.
    const QString path = QFileDialog::getSaveFileName(&window_, title, startFolder(dialog) + "/" + name, filter);
    if (!path.isEmpty()) WindowSettings().keepFolderOf(dialog, path);
    return path;
}

QString ResponseActions::startFolder(const QString& dialog) const {
    return WindowSettings().folder(dialog, QString::fromStdString(controller_.documentsDirectory()));
}

ResponseShown ResponseActions::shown() {
    // The single-channel picture, put together afresh on each call from the latest points, the
    // reference and the compare flag. Distortion is fetched only when there are limits, because
    // judging is its one use here.
    ResponseShown now =
        showResponse(controller_.responsePoints().latest(), controller_.preciseResponse(), reference_, compare_);
    if (limits_) {
        const DistortionTable distortion = controller_.preciseDistortion();
        judgeAgainst(now, *limits_, &distortion);
    }
    return now;
}

void ResponseActions::setDeviceMenus(const PopupControl* input, const PopupControl* output) {
    // The menus are borrowed, not owned: they must live as long as results() may be called. A null
    // menu gives an empty device name there.
    inputMenu_ = input;
    outputMenu_ = output;
}

RunResults ResponseActions::results() {
    RunResults run;
    // The title of the first item whose tag is the selected one; empty when there is no menu or no
    // item has that tag.
    auto title = [](const PopupControl* menu) {
        if (!menu) return std::string();
        for (const PopupItem& item : menu->items()) {
            if (item.tag == menu->selectedTag()) return item.title;
        }
        return std::string();
    };
    run.inputDevice = title(inputMenu_);
    run.outputDevice = title(outputMenu_);
    const std::string script = controller_.scriptFilePath();
    // The file name without its folders: "/a/b/run.txt" gives "run.txt". Without a slash rfind()
    // returns npos, and npos + 1 wraps to 0, so the whole string is kept.
    run.script = script.substr(script.rfind('/') + 1);
    // A sweep is asked for first, then several channels, and what remains is one channel. The
    // first two build a complete result of their own, into which the device and script names
    // gathered above are moved.
    if (measuresBySweep()) {
        RunResults sweep = sweepRunResults(controller_.sweepMeasurement(), reference_, compare_, limits_);
        sweep.inputDevice = std::move(run.inputDevice);
        sweep.outputDevice = std::move(run.outputDevice);
        sweep.script = std::move(run.script);
        return sweep;
    }
    if (controller_.measuresSeveralChannels()) {
        RunResults all = channelResults(controller_.measuredChannels(), controller_.responsePoints().latest(),
                                        reference_, compare_, limits_ ? &*limits_ : nullptr);
        all.inputDevice = std::move(run.inputDevice);
        all.outputDevice = std::move(run.outputDevice);
        all.script = std::move(run.script);
        return all;
    }
    ChannelResults channel;
    // Anything but the right channel is called left; with a precise detector nameLoneChannel() is
    // then given the channel and the measured channels.
    channel.name = controller_.measuredChannel() == CalibrationChannel::kRight ? "right" : "left";
    if (controller_.hasPreciseDetector()) nameLoneChannel(channel, controller_.measuredChannels());
    channel.shown = shown();
    channel.distortion = controller_.preciseDistortion();
    run.channels.push_back(std::move(channel));
    return run;
}

bool ResponseActions::saveResults(const QString& path) {
    // The measurement is collected at the moment of saving, with the current time as the stamp. A
    // failure is reported by its own message, without a done signal.
    if (Status saved = writeResultsJson(path.toStdString(), results(), std::time(nullptr)); !saved.ok()) {
        emit failed(QString::fromStdString(saved.message()));
        return false;
    }
    emit done(tr("Results saved to %1").arg(path));
    return true;
}

bool ResponseActions::loadLimits(const QString& path) {
    Result<ResponseLimits> loaded = readLimitsFile(path.toStdString());
    // On a failure the function returns before limits_ is touched, so limits loaded earlier stay
    // in force.
    if (!loaded.ok()) {
        emit failed(tr("Limits not loaded: %1").arg(QString::fromStdString(loaded.message())));
        return false;
    }
    limits_ = std::move(loaded).value();
    // Registered under a fixed label; clearLimits() passes the same label with an empty path, so
    // the two strings must stay equal.
    controller_.protectInputFromExports("limits file", path.toStdString());
    clearLimits_->setEnabled(true);
    spectrum_.update();
    emit done(tr("Limits %1: the response is judged against them").arg(path));
    return true;
}

void ResponseActions::clearLimits() {
    limits_.reset();
    controller_.protectInputFromExports("limits file", "");
    clearLimits_->setEnabled(false);
    spectrum_.update();
}

bool ResponseActions::saveFrd(const QString& path) {
    if (measuresBySweep()) {
        // One snapshot supplies the response, the distortion it is judged by and the file, so all
        // three belong to the same sweep. The limits are applied to it here because shown() works
        // on the response points, not on a sweep.
        const SweepShown sweep = sweepShownNow();
        ResponseShown now = sweepResponseShown(sweep, reference_, compare_);
        if (limits_) {
            const DistortionTable distortion = sweepDistortionTable(sweep);
            judgeAgainst(now, *limits_, &distortion);
        }
        if (Status saved = writeSweepFrd(path.toStdString(), sweep, now, std::time(nullptr)); !saved.ok()) {
            emit failed(QString::fromStdString(saved.message()));
            return false;
        }
        emit done(tr("Sweep response saved to %1").arg(path));
        return true;
    }
    if (controller_.measuresSeveralChannels()) {
        const MeasuredChannels channels = controller_.measuredChannels();
        const ResponsePointSet& set = controller_.responsePoints().latest();
        // Several files may be written from the one path, so the result is a list of failures; an
        // empty list means success.
        const std::vector<Status> failures =
            writeChannelFrds(path.toStdString(), channels, set, reference_, compare_, std::time(nullptr),
                             limits_ ? &*limits_ : nullptr);
        return reportChannelFiles(failures, tr("Response of every channel saved beside %1"), path);
    }
    if (Status saved = writeResponseFrd(path.toStdString(), shown(), std::time(nullptr)); !saved.ok()) {
        emit failed(QString::fromStdString(saved.message()));
        return false;
    }
    emit done(tr("Response saved to %1").arg(path));
    return true;
}

bool ResponseActions::saveDistortion(const QString& path) {
    // The same order of cases as in saveFrd(): sweep, several channels, one channel. Reference,
    // Compare and limits are not passed on, since they concern the response and not its harmonics.
    if (measuresBySweep()) {
        const Status saved = writeSweepDistortion(path.toStdString(), sweepShownNow(), std::time(nullptr));
        if (!saved.ok()) {
            emit failed(QString::fromStdString(saved.message()));
            return false;
        }
        emit done(tr("Sweep distortion saved to %1").arg(path));
        return true;
    }
    if (controller_.measuresSeveralChannels()) {
        const MeasuredChannels channels = controller_.measuredChannels();
        const std::vector<Status> failures = writeChannelDistortion(path.toStdString(), channels, std::time(nullptr));
        return reportChannelFiles(failures, tr("Distortion of every channel saved beside %1"), path);
    }
    const Status saved = writeDistortionFile(path.toStdString(), controller_.preciseDistortion(), std::time(nullptr));
    if (!saved.ok()) {
        emit failed(QString::fromStdString(saved.message()));
        return false;
    }
    emit done(tr("Distortion saved to %1").arg(path));
    return true;
}

bool ResponseActions::exportPlot(const QString& path) {
    const std::string file = path.toStdString();
    if (measuresBySweep()) {
        const SweepShown sweep = sweepShownNow();
        const ResponseShown now = sweepResponseShown(sweep, reference_, compare_);
        // Two checks come before the file is written: a sweep must have been measured, and the
        // picture must have rows to write. The first one that fails supplies the message, and the
        // report is then neither laid out nor written.
        Status saved = now.measured.empty()
                           ? Status::failure("nothing written to " + file + ": no sweep measured yet")
                           : hasRowsToWrite(now, file);
        if (saved.ok()) saved = writeResponseReport(file, layoutSweepReport(now, sweep), reportFormatFor(file));
        if (!saved.ok()) {
            emit failed(QString::fromStdString(saved.message()));
            return false;
        }
        emit done(tr("Sweep response plot saved to %1").arg(path));
        return true;
    }
    const ResponsePointSet& set = controller_.responsePoints().latest();
    const bool several = controller_.measuresSeveralChannels();
    const MeasuredChannels channels = several ? controller_.measuredChannels() : MeasuredChannels{};
    // The channels are fetched once and serve both the response and the distortion curves; with a
    // single channel the list stays empty and is not used.
    const ResponseShown now = several ? shownAllChannels(channels, set, reference_, compare_) : shown();
    const std::string title = reportTitle(now, std::time(nullptr));
    ReportPicture picture = layoutResponseReport(now, title);
    // The plain layout is replaced as a whole when distortion is wanted. This follows the File
    // menu's switch, which is separate from the View menu's switch for the curves on screen.
    if (plotDistortion_->isChecked()) {
        picture = several ? layoutResponseReportWithDistortion(now, channelDistortions(channels), title)
                          : layoutResponseReportWithDistortion(now, controller_.preciseDistortion(), title);
    }
    // Tested after the layout but before the writing, so a response without rows leaves the file
    // untouched and its message goes to failed.
    Status saved = hasRowsToWrite(now, file);
    if (saved.ok()) saved = writeResponseReport(file, picture, reportFormatFor(file));
    if (!saved.ok()) {
        emit failed(QString::fromStdString(saved.message()));
        return false;
    }
    emit done(tr("Response plot saved to %1").arg(path));
    return true;
}

bool ResponseActions::reportChannelFiles(const std::vector<Status>& failures, const QString& message,
                                         const QString& path) {
    if (!failures.empty()) {
        // The first failure stands for all of them, while files of other channels may have been
        // written. On success `message` must hold a %1, which takes the path.
        emit failed(QString::fromStdString(failures.front().message()));
        return false;
    }
    emit done(message.arg(path));
    return true;
}

bool ResponseActions::loadReference(const QString& path) {
    Result<ResponseReference> loaded = loadResponseReference(path.toStdString());
    if (!loaded.ok()) {
        emit failed(tr("Reference not loaded: %1").arg(QString::fromStdString(loaded.message())));
        return false;
    }
    // Replaced only after a successful load. If Compare is on it stays on, and the next paint
    // takes the difference from the new curve.
    reference_ = std::move(loaded).value();
    controller_.protectInputFromExports("reference", reference_->file);
    referenceChanged();
    WindowSettings().addRecent(WindowSettings::Recent::kReference, path);
    emit done(tr("Reference %1: %2 points").arg(path).arg(reference_->curve.size()));
    return true;
}

void ResponseActions::clearReference() {
    reference_.reset();
    controller_.protectInputFromExports("reference", "");
    referenceChanged();
}

bool ResponseActions::loadCalibration(const QString& path) {
    Result<ChainCalibration> loaded = readCalibrationFile(path.toStdString());
    if (!loaded.ok()) {
        emit failed(tr("Calibration file not loaded: %1").arg(QString::fromStdString(loaded.message())));
        return false;
    }
    // Taken now because the result is moved from below, while the message at the end still needs
    // both values.
    const std::size_t points = loaded->curve.size();
    const QString sensitivity = QString::fromStdString(loaded->sensitivityLine);
    // The left channel gets the calibration from an lvalue and the right one by a move. The move
    // must come last: in the other order the left channel would be given an emptied curve.
    controller_.setCalibrationFile(CalibrationChannel::kLeft, *loaded);
    controller_.setCalibrationFile(CalibrationChannel::kRight, std::move(loaded).value());
    controller_.protectInputFromExports("calibration file", path.toStdString());
    clearCalibration_->setEnabled(true);
    WindowSettings().addRecent(WindowSettings::Recent::kCalibration, path);
    spectrum_.update();
    QString message = tr("Calibration file %1: %2 points, divided out of the precise outputs").arg(path).arg(points);
    if (!sensitivity.isEmpty()) message += tr("; its sensitivity line: %1").arg(sensitivity);
    emit done(message);
    return true;
}

void ResponseActions::clearCalibration() {
    // Both channels are cleared, as loadCalibration() sets both.
    controller_.setCalibrationFile(CalibrationChannel::kLeft, std::nullopt);
    controller_.setCalibrationFile(CalibrationChannel::kRight, std::nullopt);
    controller_.protectInputFromExports("calibration file", "");
    clearCalibration_->setEnabled(false);
    spectrum_.update();
}

void ResponseActions::setCompare(bool on) {
    // Keeps the rule that compare_ is on only with a reference. Asked for without one, it stays
    // false and the check mark is taken back: setChecked(false) emits toggled, which calls this
    // again with false, and that call finds mark and flag equal and goes no further.
    compare_ = on && reference_.has_value();
    if (compareAction_->isChecked() != compare_) compareAction_->setChecked(compare_);
    spectrum_.update();
}

void ResponseActions::referenceChanged() {
    const bool has = reference_.has_value();
    compareAction_->setEnabled(has);
    clearReference_->setEnabled(has);
    // Must follow the reset of reference_ at once, because the drawing callbacks use the
    // reference's curve while comparing. With a reference present the flag is left as it is.
    if (!has) setCompare(false);
    spectrum_.update();
}

}  // namespace scopelab
