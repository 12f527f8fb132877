// The response outputs in the toolkit: the report image painted and written as
// PNG and SVG, and the window's File menu entries on a measurement through the
// loopback device (offscreen platform).

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "audio/offline_library.h"
#include "export/frd_file.h"
#include "tests/support/sweep_fixture.h"
#include "ui/elided_label.h"
#include "ui/main_window.h"
#include "tests/support/fresh_settings.h"
#include "ui/message_label.h"
#include "ui/script_editor.h"
#include "ui/qt_painter.h"
#include "ui/response_actions.h"
#include "ui/response_report_image.h"
#include "ui/view_widgets.h"
#include "views/cursors.h"
#include "views/distortion_layer.h"
#include "views/distortion_panel.h"
#include "views/overlay.h"
#include "views/response_layer.h"
#include "views/response_report.h"

using namespace scopelab;

namespace {

ResponsePointSet sweepSet() {
    return testing::wholeSweep([](int k) { return -0.3 + 0.2 * std::sin(k * 0.2); }, [](int k) { return 0.1 - 0.004 * k; });
}

// Pixels of `image` inside `area` within a small distance of `colour`.
int pixelsNear(const QImage& image, const QRect& area, const Colour& colour) {
    const QColor want = toQColor(colour);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) <
                30)
                ++n;
        }
    return n;
}

QString tempPath(const char* name) { return QDir::tempPath() + "/scopelab-response-" + QString::number(QCoreApplication::applicationPid()) + "-" + name; }

}  // namespace

class ResponseUiTest : public QObject {
    Q_OBJECT
private slots:
    void reportImageShowsBothCurvesInsideThePlot() {
        const ResponsePointSet set = sweepSet();
        ResponseCurve before = curveOf(set);
        for (ResponseRow& r : before) r.db -= 4, r.degrees += 30;
        const ResponseShown shown = showResponse(set, ResponseReference{"before.frd", before}, false);
        const ReportPicture picture = layoutResponseReport(shown, "Frequency response");
        const QImage image = paintResponseReport(picture);
        QCOMPARE(image.size(), QSize(1200, 720));
        const QRect plot(static_cast<int>(picture.plot.x) + 2, static_cast<int>(picture.plot.y) + 2,
                         static_cast<int>(picture.plot.width) - 4, static_cast<int>(picture.plot.height) - 4);
        for (const Colour& c : {report_colours::kMagnitude, report_colours::kPhase,
                                report_colours::kReferenceMagnitude, report_colours::kReferencePhase})
            QVERIFY2(pixelsNear(image, plot, c) > 100, "a curve's colour inside the plot");
        // Below the plot only the legend carries them.
        const QRect legend =
            QRect(0, static_cast<int>(picture.plot.y + picture.plot.height) + 50, 1200, 100).intersected(image.rect());
        QVERIFY(pixelsNear(image, legend, report_colours::kReferenceMagnitude) > 0);

        const QString png = tempPath("report.png"), svg = tempPath("report.SVG");
        for (const QString& path : {png, svg}) {
            const std::string file = path.toStdString();
            const Status written = writeResponseReport(file, picture, reportFormatFor(file));
            QVERIFY2(written.ok(), written.message().c_str());
        }
        QImage read(png);
        QCOMPARE(read.size(), QSize(1200, 720));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("width=\"1200"));
        QVERIFY(text.contains(toQColor(report_colours::kReferenceMagnitude).name().toLatin1()));
        QFile::remove(png);
        QFile::remove(svg);

        const Status refused = writeResponseReport("/no/such/folder/r.png", picture, ReportFormat::kPng);
        QVERIFY(!refused.ok());
        QCOMPARE(QString::fromStdString(refused.message()),
                 QString("cannot write /no/such/folder/r.png: No such file or directory"));
    }

    void fileMenuSavesLoadsAndComparesOnALoopbackMeasurement() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        MainWindow window(std::move(owned));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The entries, in a File menu of the menu bar.
        QMenu* file = nullptr;
        for (QAction* a : window.menuBar()->actions())
            if (a->menu() && a->menu()->title().remove('&') == "File") file = a->menu();
        QVERIFY(file);
        QStringList titles;
        for (QAction* a : file->actions())
            if (!a->isSeparator()) titles << a->text();
        for (const char* t : {"Save response as FRD…", "Save distortion…", "Export response plot…", "Load reference FRD…",
                              "Compare with reference", "Clear reference"})
            QVERIFY2(titles.contains(t), t);
        QCOMPARE(file->actions().last()->objectName(), QString("quitAction"));  // Quit last
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        QVERIFY(actions);
        QVERIFY(!actions->compareAction()->isEnabled());

        // Example 1 through the loopback for one whole sweep and a bit.
        Oscilloscope& osc = window.controller();
        osc.start();
        osc.example1();
        osc.read();
        for (int b = 0; b < 3300; ++b) {
            QVERIFY(library->runBlock());
            if (b % 50 == 0) window.poll();
        }
        // The window hands the precise response to the view: its curves are
        // drawn with the layer on and off, and the cursor reads its numbers.
        // At the view's own size, where lines fall on whole pixels in their
        // own colour (a scaled view blends them with their neighbours).
        auto* spectrum = window.findChild<SpectrumWidget*>("spectrumView");
        QVERIFY(spectrum);
        spectrum->resize(600, 320);
        const PreciseResponse precise = osc.preciseResponse();
        QVERIFY(precise.available);
        for (const bool layer : {true, false}) {
            spectrum->setLayerShown(layer);
            const QImage image = spectrum->grab().toImage();
            QVERIFY2(pixelsNear(image, image.rect(), overlay::kPreciseMagnitudeColour) > 20,
                     layer ? "layer on" : "layer off");
        }
        // The distortion curves, switched on and off in the View menu.
        QVERIFY(actions->distortionCurvesAction());
        QVERIFY(!actions->distortionCurvesAction()->isChecked());
        // The unreliable mark's label, whose row the loop's harmonics cross,
        // in widget pixels (its line box, a pixel in from each side): on its
        // box over the curves, no harmonic shows there in its own colour.
        QFont font = spectrum->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);  // the views' text
        const QFontMetricsF metrics(font);
        const int labelBottom = 320 - static_cast<int>(std::ceil(320 * 0.1f + 3));
        const QRect label(3, labelBottom - static_cast<int>(metrics.height()) + 1,
                          static_cast<int>(metrics.horizontalAdvance("< 40 Hz unreliable")) - 2,
                          static_cast<int>(metrics.height()) - 2);
        for (int h = 0; h < 4; ++h) {
            const Colour c = distortion_layer::kHarmonicColours[h];
            const QImage off = spectrum->grab().toImage();
            actions->distortionCurvesAction()->setChecked(true);
            const QImage on = spectrum->grab().toImage();
            actions->distortionCurvesAction()->setChecked(false);
            // Its name in the legend and its curve where nothing drawn later
            // lies over it: a loop's harmonics lie together near the foot,
            // H2 under the others and, below 40 Hz, under the label's box.
            QVERIFY2(pixelsNear(on, on.rect(), c) > pixelsNear(off, off.rect(), c) + 10, "a harmonic's curve");
            QCOMPARE(pixelsNear(on, label, c), 0);
        }
        spectrum->setLayerShown(true);
        QTest::mouseMove(spectrum, QPoint(300, 100));
        spectrum->grab();
        const SpeanaTraceInfo& info = spectrum->view().acquiredTraceInfo();
        const QPointF at = spectrum->toView(QPointF(300, 100));
        const cursors::ResponseReading reading = cursors::readResponse(info, 600, static_cast<float>(at.x()), &precise);
        QCOMPARE(reading.source, cursors::ResponseReading::Source::kPrecise);
        QCOMPARE(spectrum->readoutText(), QString::fromStdString(cursors::text(reading)));

        const QString frd = tempPath("window.frd");
        QVERIFY(actions->saveFrd(frd));
        const Result<ResponseCurve> read = readFrdFile(frd.toStdString());
        QVERIFY2(read.ok(), read.message().c_str());
        const ResponseCurve& saved = *read;
        QCOMPARE(saved.size(), size_t{50});
        // The distortion of the same sweep: a row a point.
        const QString distortion = tempPath("window-distortion.txt");
        QVERIFY(actions->saveDistortion(distortion));
        {
            std::ifstream in(distortion.toStdString());
            std::string line;
            int rows = 0;
            while (std::getline(in, line)) rows += !line.empty() && line[0] != '*';
            QCOMPARE(rows, 50);
        }
        QFile::remove(distortion);

        // A bad reference: one line naming the file and the line; nothing else changes.
        const QString bad = tempPath("bad.frd");
        std::ofstream(bad.toStdString()) << "100 0 0\n200 zero 0\n";
        QVERIFY(!actions->loadReference(bad));
        QCOMPARE(window.findChild<QLabel*>("errtext")->text(),
                 "Reference not loaded: " + bad + ": line 2: \"zero\" is not a number");
        // Shown whole, with its reason; not a script message, so no line is marked.
        auto* message = window.findChild<MessageLabel*>("errtext");
        QVERIFY(message->showsWhole());
        QCOMPARE(message->toolTip(), message->text());
        QCOMPARE(window.editor()->markedLine(), -1);
        QVERIFY(!actions->reference().has_value());

        // The measurement's own file as the reference, while no block runs:
        // Compare is zero at every point.
        QVERIFY(actions->loadReference(frd));
        QVERIFY(actions->compareAction()->isEnabled());
        actions->compareAction()->setChecked(true);
        QVERIFY(actions->comparing());
        const ResponseShown shown = actions->shown();
        QCOMPARE(shown.difference.size(), size_t{50});
        for (const ResponseRow& d : shown.difference) QVERIFY(std::fabs(d.db) < 1e-6 && std::fabs(d.degrees) < 1e-6);
        QVERIFY(!actions->loadReference(bad));  // a bad file keeps the loaded reference
        QVERIFY(actions->comparing());

        // The pass draws the difference over the response view: against a
        // reference that falls with frequency, a rising line (a flat zero
        // line would fall between pixel rows and blend with them).
        const QString tilted = tempPath("tilted.frd");
        {
            std::ofstream out(tilted.toStdString());
            for (std::size_t k = 0; k < saved.size(); ++k)
                out << saved[k].hz << " " << saved[k].db - 0.4 * static_cast<double>(k) << " "
                    << wrapDegrees(saved[k].degrees - 3.0 * static_cast<double>(k)) << "\n";
        }
        QVERIFY(actions->loadReference(tilted));
        QVERIFY(actions->comparing());
        // At the view's own size, where lines fall on whole pixels in their
        // own colour (a scaled view blends them with their neighbours).
        QWidget* spectrumView = window.findChild<QWidget*>("spectrumView");
        spectrumView->resize(600, 320);
        const QImage view = spectrumView->grab().toImage();
        QVERIFY(pixelsNear(view, view.rect(), response_layer_colours::kDifference) > 20);
        // The cursor reads the difference drawn, not the measurement: at
        // point k the tilt's 0.4 k dB and 3 k degrees.
        QTest::mouseMove(spectrum, QPoint(200, 120));
        const QPointF hovered = spectrum->toView(QPointF(200, 120));  // as the widget took the move
        spectrum->grab();
        const cursors::ResponseReading measuredHere = cursors::readResponse(
            spectrum->view().acquiredTraceInfo(), 600, static_cast<float>(hovered.x()), &precise);
        QVERIFY(measuredHere.valid);
        const cursors::ResponseReading drawn = cursors::comparedReading(measuredHere, actions->shown().difference);
        QVERIFY(drawn.valid && drawn.compared);
        QCOMPARE(spectrum->readoutText(), QString::fromStdString(cursors::text(drawn)));
        QVERIFY(std::fabs(drawn.db - 0.4 * measuredHere.index) < 1e-3);
        QVERIFY(std::fabs(wrapDegrees(drawn.deg - 3.0 * measuredHere.index)) < 1e-3);
        QVERIFY(spectrum->readoutText().endsWith("minus the reference"));

        const QString png = tempPath("window.png");
        QVERIFY(actions->exportPlot(png));
        QCOMPARE(QImage(png).size(), QSize(1200, 720));
        // With the distortion panel, taller by the panel.
        actions->plotDistortionAction()->setChecked(true);
        QVERIFY(actions->exportPlot(png));
        QCOMPARE(QImage(png).size(), QSize(1200, 720 + static_cast<int>(kDistortionPanelHeight)));
        actions->plotDistortionAction()->setChecked(false);
        QVERIFY(!actions->saveFrd("/no/such/folder/r.frd"));
        QCOMPARE(window.findChild<QLabel*>("errtext")->text(),
                 QString("cannot write /no/such/folder/r.frd: No such file or directory"));
        QCOMPARE(message->toolTip(), message->text());  // the current message, never an older one
        QVERIFY(message->showsWhole());
        // A save that succeeds next takes the failed one's message away; a
        // message of another kind stays.
        QVERIFY(actions->saveFrd(frd));
        QCOMPARE(message->text(), QString());
        QCOMPARE(window.statusBar()->currentMessage(), "Response saved to " + frd);
        osc.showMessage(MessageKind::kCompile, "line 1: not a script line");
        QVERIFY(actions->exportPlot(png));
        QCOMPARE(message->text(), QString("line 1: not a script line"));
        osc.showMessage(MessageKind::kNone, "");
        actions->clearReference();
        QVERIFY(!actions->comparing());
        QVERIFY(!actions->compareAction()->isChecked());
        for (const QString& p : {frd, bad, png, tilted}) QFile::remove(p);
    }

    // File ▸ Load calibration… divides a calibration file out of the precise
    // outputs and never out of the response view's own curve; a bad file is
    // one line and keeps the file before; the file is offered in File ▸
    // Recent, and a window launched later applies none.
    void aCalibrationFileIsDividedOutOfThePreciseOutputsOnly() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        auto window = std::make_unique<MainWindow>(std::move(owned));
        auto* actions = window->findChild<ResponseActions*>("responseActions");
        QVERIFY(actions->loadCalibrationAction());
        QCOMPARE(actions->loadCalibrationAction()->text(), QString("Load calibration…"));
        QVERIFY(!actions->clearCalibrationAction()->isEnabled());
        Oscilloscope& osc = window->controller();
        osc.start();
        osc.example1();
        osc.read();
        for (int b = 0; b < 3300; ++b) QVERIFY(library->runBlock());
        const ResponseCurve curve = curveOf(osc.responsePoints().latest());
        const PreciseResponse before = osc.preciseResponse();
        QVERIFY(!before.rows.empty());

        // The chain reads 2 dB high from 5 Hz to 100 kHz: the loop reads 2 dB low.
        const QString cal = tempPath("chain.txt");
        std::ofstream(cal.toStdString()) << "\"Sens Factor =-1.378dB\"\n5 2\n100000 2\n";
        QVERIFY(actions->loadCalibration(cal));
        QVERIFY(actions->clearCalibrationAction()->isEnabled());
        const PreciseResponse after = osc.preciseResponse();
        QCOMPARE(after.rows.size(), before.rows.size());
        for (std::size_t i = 0; i < after.rows.size(); ++i) QVERIFY(std::fabs(after.rows[i].db - (before.rows[i].db - 2)) < 1e-9);
        const ResponseCurve untouched = curveOf(osc.responsePoints().latest());
        QCOMPARE(untouched.size(), curve.size());
        for (std::size_t i = 0; i < curve.size(); ++i) QCOMPARE(untouched[i].db, curve[i].db);
        QVERIFY(window->statusBar()->currentMessage().contains("Sens Factor =-1.378dB"));
        const QString frd = tempPath("calibrated.frd");
        QVERIFY(actions->saveFrd(frd));
        {
            std::ifstream in(frd.toStdString());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY(text.find("* calibration file " + QFileInfo(cal).fileName().toStdString()) != std::string::npos);
        }

        const QString bad = tempPath("bad-chain.txt");
        std::ofstream(bad.toStdString()) << "10 1\n10 2\n";
        QVERIFY(!actions->loadCalibration(bad));
        QCOMPARE(window->findChild<QLabel*>("errtext")->text(),
                 "Calibration file not loaded: " + bad + ": line 2: the frequency 10 Hz does not rise above line 1's 10 Hz");
        QVERIFY(std::fabs(osc.preciseResponse().rows.front().db - (before.rows.front().db - 2)) < 1e-9);

        actions->clearCalibration();
        QCOMPARE(osc.preciseResponse().rows.front().db, before.rows.front().db);
        window->fillRecentMenu();
        QAction* recent = nullptr;
        for (QAction* a : window->recentMenu()->actions())
            if (a->text() == "Calibration file " + cal) recent = a;
        QVERIFY(recent);
        recent->trigger();
        QVERIFY(osc.calibrationFile(CalibrationChannel::kLeft));

        // Launched again with the same settings: none applied.
        window.reset();
        MainWindow again(std::make_unique<OfflineLibrary>(nullptr, true));
        QVERIFY(!again.controller().calibrationFile(CalibrationChannel::kLeft));
        QVERIFY(!again.controller().calibrationFile(CalibrationChannel::kRight));
        for (const QString& p : {cal, bad, frd}) QFile::remove(p);
    }

    // File ▸ Load limits… judges the response: the view draws the limits and
    // crosses the failing point, the FRD's comments, the report and the
    // results file (File ▸ Save results…, valid against its schema) carry the
    // verdict; a bad file is one line and keeps the limits before.
    void limitsAreDrawnJudgedAndSavedWithTheResults() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        MainWindow window(std::move(owned));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        QCOMPARE(actions->loadLimitsAction()->text(), QString("Load limits…"));
        QCOMPARE(actions->saveResultsAction()->text(), QString("Save results…"));
        QVERIFY(!actions->clearLimitsAction()->isEnabled());
        Oscilloscope& osc = window.controller();
        osc.start();
        osc.example1();
        osc.read();
        for (int b = 0; b < 3300; ++b) QVERIFY(library->runBlock());
        auto* spectrum = window.findChild<SpectrumWidget*>("spectrumView");
        spectrum->resize(600, 320);
        const QImage before = spectrum->grab().toImage();

        // The loopback reads 0 dB: these limits fail it at 1152.1 Hz alone.
        const QString limits = tempPath("one.lim");
        std::ofstream(limits.toStdString()) << "10 -1 1\n1100 -1 1\n1152 0.5 1\n1153 -1 1\n40000 -1 1\n";
        QVERIFY(actions->loadLimits(limits));
        QVERIFY(actions->clearLimitsAction()->isEnabled());
        const QImage judged = spectrum->grab().toImage();
        QVERIFY(pixelsNear(judged, judged.rect(), response_layer_colours::kLimit) >
                pixelsNear(before, before.rect(), response_layer_colours::kLimit) + 100);
        const ResponseShown shown = actions->shown();
        QVERIFY(shown.limits && !shown.limits->pass);
        QCOMPARE(shown.limits->failed, 1);

        const QString name = QFileInfo(limits).fileName();
        const QString frd = tempPath("judged.frd"), json = tempPath("results.json"), png = tempPath("judged.png");
        QVERIFY(actions->saveFrd(frd));
        {
            std::ifstream in(frd.toStdString());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY(text.find("* limits " + name.toStdString() + ": fail, 1 of 49 points outside; worst 1152.1 Hz") !=
                    std::string::npos);
        }
        QVERIFY(actions->exportPlot(png));
        const QImage report(png);
        QVERIFY(pixelsNear(report, report.rect(), report_colours::kLimit) > 200);
        QVERIFY(actions->saveResults(json));
        {
            std::ifstream in(json.toStdString());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY(text.find("\"verdict\": \"fail\"") != std::string::npos);
        }
        const std::string validate = "python3 " SCOPELAB_SOURCE_DIR "/tests/tools/validate_results.py "
                                     SCOPELAB_SOURCE_DIR "/docs/results.schema.json " + json.toStdString();
        QCOMPARE(std::system(validate.c_str()), 0);

        const QString bad = tempPath("bad.lim");
        std::ofstream(bad.toStdString()) << "10 -1 1\n20 1 -1\n";
        QVERIFY(!actions->loadLimits(bad));
        QCOMPARE(window.findChild<QLabel*>("errtext")->text(),
                 "Limits not loaded: " + bad + ": line 2: the lower limit 1 is above the upper -1");
        QCOMPARE(actions->limits()->name, name.toStdString());
        actions->clearLimits();
        QVERIFY(!actions->shown().limits);
        for (const QString& p : {limits, bad, frd, json, png}) QFile::remove(p);
    }

    // The window's Stop and Start with calibration on: the cards come back
    // on a new path, and on the loop whose delay and known latency the
    // restart left as they were the reference applies as it is: no "not
    // applied" and no alignment in the status line or in the FRD.
    void aStopAndStartOfTheWindowKeepsTheCalibration() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        MainWindow window(std::move(owned));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        Oscilloscope& osc = window.controller();
        osc.start();
        osc.example1();
        osc.read();
        for (int b = 0; b < 3300; ++b) QVERIFY(library->runBlock());
        osc.cal();
        for (int b = 0; b < 400; ++b) QVERIFY(library->runBlock());
        QTest::mouseClick(window.findChild<QPushButton*>("stopButton"), Qt::LeftButton);
        QVERIFY(!library->runBlock());
        QTest::mouseClick(window.findChild<QPushButton*>("startButton"), Qt::LeftButton);
        for (int b = 0; b < 1700; ++b) QVERIFY(library->runBlock());
        window.poll();
        const PreciseResponse precise = osc.preciseResponse();
        QVERIFY(precise.calibration == PreciseCalibration::kApplied);
        QVERIFY(!precise.calibrationAligned);
        const QString status = window.findChild<ElidedLabel*>("statusLine")->text();
        QVERIFY2(!status.contains("calibration"), qPrintable(status));
        const QString frd = tempPath("restarted.frd");
        QVERIFY(actions->saveFrd(frd));
        {
            std::ifstream in(frd.toStdString());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY2(text.find("calibration on\n") != std::string::npos, text.c_str());
        }
        QFile::remove(frd);
    }

    // A block change with calibration on: the sweep after it begins across
    // the cards' restart, and a save until the next sweep says so (neither a
    // dropout nor a device change happened); the next sweep is written. In a
    // 1280 by 720 window the status line shows why calibration is not applied
    // whole.
    void aSaveAfterABlockChangeSaysNoPointIsMeasuredYet() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        MainWindow window(std::move(owned));
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        Oscilloscope& osc = window.controller();
        osc.start();
        osc.example1();
        osc.read();
        for (int b = 0; b < 3300; ++b) {
            QVERIFY(library->runBlock());
            if (b % 50 == 0) window.poll();
        }
        osc.cal();
        window.findChild<QComboBox*>("sizeMenu")->setCurrentIndex(1);
        for (int b = 0; b < 40; ++b) QVERIFY(library->runBlock());
        window.poll();
        auto* status = window.findChild<ElidedLabel*>("statusLine");
        QVERIFY2(status->shownText().contains(
                     "calibration on but not applied: the reference was taken at 96000 Hz, block 512, 50 steps"),
                 qPrintable(status->shownText()));
        const QString frd = tempPath("blocks.frd");
        QVERIFY(!actions->saveFrd(frd));
        QCOMPARE(window.findChild<QLabel*>("errtext")->text(),
                 "nothing written to " + frd +
                     ": no point measured yet since the cards restarted at 96000 Hz, block 1024 (the next sweep "
                     "measures them)");
        for (int b = 0; b < 1700; ++b) QVERIFY(library->runBlock());
        window.poll();
        QVERIFY(actions->saveFrd(frd));
        QFile::remove(frd);
    }

    // The window's inputs (the reference it shows, the sound file the play
    // button chose) are never written over by the waveform export.
    void theWaveformExportLeavesTheWindowsInputsAlone() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Documents"));
        const std::string target = (home.path() + "/Documents/waveform.csv").toStdString();
        const std::string reference = "100 0 0\n200 0 0\n";
        std::ofstream(target) << reference;
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        std::string chosen;
        library->setFileChooser([&chosen]() -> std::optional<std::string> { return chosen; });
        MainWindow window(std::move(owned));
        Oscilloscope& osc = window.controller();
        osc.setHomeDirectory(home.path().toStdString());
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        auto* save = window.findChild<QPushButton*>("saveWaveformButton");
        auto* message = window.findChild<QLabel*>("errtext");
        QVERIFY(actions && save && message);
        osc.start();
        auto exportOnce = [&] {
            QTest::mouseClick(save, Qt::LeftButton);
            for (int b = 0; b < 4; ++b) QVERIFY(library->runBlock());
            QVERIFY(osc.waitForWaveformFile(2000));
            for (int i = 0; i < 6; ++i) window.poll();
        };
        auto content = [&] {
            std::ifstream in(target);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };

        QVERIFY(actions->loadReference(QString::fromStdString(target)));
        exportOnce();
        QCOMPARE(content(), reference);
        QVERIFY2(message->text().contains("refused"), qPrintable(message->text()));
        actions->clearReference();

        chosen = target;  // the play button's file
        QCOMPARE(library->fileChooser()(), std::optional<std::string>(target));
        exportOnce();
        QCOMPARE(content(), reference);

        chosen = (home.path() + "/elsewhere.wav").toStdString();
        (void)library->fileChooser()();
        exportOnce();
        QVERIFY(content() != reference);  // no input of the window any more: exported
    }

    // Both inputs measured (the tone on the left output, the right output
    // carrying it at -60 dB): the response view draws the right channel in a
    // colour of its own, and the File menu's saves write a file a channel.
    void aScriptOfTwoChannelsIsDrawnAndSavedChannelByChannel() {
        auto owned = std::make_unique<OfflineLibrary>(nullptr, true);
        OfflineLibrary* library = owned.get();
        testing::useFreshSettings();
        MainWindow window(std::move(owned));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        auto* spectrum = window.findChild<SpectrumWidget*>("spectrumView");
        QVERIFY(actions && spectrum);
        Oscilloscope& osc = window.controller();
        osc.start();
        window.controls().list.setString(
            "Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\ndummy=mul(Lo_I,Rch)\n"
            "dummy=mul(Lo_Q,Rch)\nLch=gain(Lo_I,1)\nRch=gain(Lch,0.001)\nBB_I=iir1(Det_I,7)\nBB_Q=iir2(Det_Q,7)\n"
            "dummy=ave(BB_I,2)\ndummy=ave(BB_Q,1)\nfresp(0.160,0)\n");
        osc.read();
        for (int b = 0; b < 3300; ++b) {
            QVERIFY(library->runBlock());
            if (b % 50 == 0) window.poll();
        }
        QCOMPARE(osc.measuredChannels().channels.size(), size_t{2});
        spectrum->resize(600, 320);
        const QImage image = spectrum->grab().toImage();
        QVERIFY2(pixelsNear(image, image.rect(), response_layer_colours::kChannels[0]) > 20, "the right channel");

        // Under limits every channel's file carries its verdict, and Save
        // results holds both channels and the transfer function.
        const QString limits = tempPath("stereo.lim");
        std::ofstream(limits.toStdString()) << "10 -0.5 0.5\n40000 -0.5 0.5\n";
        QVERIFY(actions->loadLimits(limits));
        const QString frd = tempPath("stereo.frd"), distortion = tempPath("stereo.txt");
        const QString json = tempPath("stereo.json");
        QVERIFY(actions->saveFrd(frd));
        QVERIFY(actions->saveDistortion(distortion));
        QVERIFY(actions->saveResults(json));
        QVERIFY(!QFileInfo::exists(frd));
        auto read = [](const QString& path) {
            std::ifstream in(path.toStdString());
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        const std::string judged = "\n* limits " + QFileInfo(limits).fileName().toStdString() + ": ";
        QVERIFY(read(tempPath("stereo-left.frd")).find(judged + "pass, ") != std::string::npos);
        QVERIFY(read(tempPath("stereo-right.frd")).find(judged + "fail, ") != std::string::npos);
        const std::string results = read(json);
        for (const char* member : {"\"name\": \"right\"", "\"name\": \"left-over-right\"", "\"verdict\": \"fail\""})
            QVERIFY2(results.find(member) != std::string::npos, member);
        const std::string validate = "python3 " SCOPELAB_SOURCE_DIR "/tests/tools/validate_results.py "
                                     SCOPELAB_SOURCE_DIR "/docs/results.schema.json " + json.toStdString();
        QCOMPARE(std::system(validate.c_str()), 0);
        for (const char* name : {"stereo-left.frd", "stereo-right.frd", "stereo-left-over-right.frd", "stereo-left.txt",
                                 "stereo-right.txt"}) {
            QVERIFY2(QFileInfo::exists(tempPath(name)), name);
            QFile::remove(tempPath(name));
        }
        for (const QString& p : {limits, json}) QFile::remove(p);
    }
};

QTEST_MAIN(ResponseUiTest)
#include "response_ui_test.moc"
