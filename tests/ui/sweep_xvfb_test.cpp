// The exponential sweep in the real window on an X server (run under Xvfb),
// over the built-in loopback device with the cable example (file 5): the
// window takes the passes and measures as the tool does; the response view
// shows the sweep's response, its cursors read it, with a reference and
// Compare; the impulse response view, shown from the View menu, draws the
// impulse response with its gate and fits a window of 1280 by 720 with the
// other views; File's FRD, distortion and plot hold the sweep's results, the
// plot with the impulse response, and Save results its points. With
// SCOPELAB_SCREENSHOT_DIR set, the window is saved there as
// sweep-1280x720.png.

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "audio/loopback_library.h"
#include "tests/support/fresh_settings.h"
#include "ui/impulse_widget.h"
#include "ui/main_window.h"
#include "ui/qt_painter.h"
#include "ui/response_actions.h"
#include "ui/script_editor.h"
#include "ui/view_widgets.h"
#include "views/impulse_panel.h"
#include "views/sweep_response_layer.h"

using namespace scopelab;

namespace {

// Pixels within `tolerance` of `colour` (a view scaled to its widget blends
// its one-unit lines with their neighbours: a looser tolerance finds them).
int pixelsNear(const QImage& image, const QRect& area, const Colour& colour, int tolerance = 30) {
    const QColor want = toQColor(colour);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < tolerance)
                ++n;
        }
    return n;
}

QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class SweepUnderX : public QObject {
    Q_OBJECT

private slots:
    void theWindowMeasuresBySweepAndShowsTheImpulseResponse() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        scopelab::testing::useFreshSettings();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MainWindow window(std::make_unique<LoopbackLibrary>());
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* impulseBox = window.findChild<QWidget*>("impulsePanel");
        QVERIFY(impulseBox && !impulseBox->isVisible());
        window.findChild<QAction*>("impulseAction")->trigger();
        QVERIFY(impulseBox->isVisible());

        window.editor()->setPlainText(fileText(SCOPELAB_SOURCE_DIR "/examples/5-impulse-response.txt"));
        QTest::mouseClick(window.findChild<QPushButton*>("compileButton"), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QPushButton*>("startButton"), Qt::LeftButton);
        const SweepMeasurement& m = window.controller().sweepMeasurement();
        QVERIFY(m.active());
        // Passes keep coming: a second measurement shows the window asks for
        // each pass after the first.
        QTRY_VERIFY_WITH_TIMEOUT(m.measured() >= 2, 30000);

        auto* spectrum = window.findChild<SpectrumWidget*>("spectrumView");
        auto* impulse = window.findChild<ImpulseWidget*>("impulseView");
        auto* scope = window.findChild<QWidget*>("oscilloscopeView");
        QVERIFY(spectrum && impulse && scope);
        QTRY_VERIFY_WITH_TIMEOUT(spectrum->showsSweep(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QGroupBox*>("spectrumPanel")->title(), QString("Response"), 2000);

        // Everything fits without scrolling, the views one above the other.
        auto* scroll = window.findChild<QScrollArea*>("windowScroll");
        QVERIFY2(!scroll->verticalScrollBar()->isVisible() && !scroll->horizontalScrollBar()->isVisible(),
                 qPrintable(QString("the controls need %1x%2 in %3x%4")
                                .arg(scroll->widget()->minimumSizeHint().width())
                                .arg(scroll->widget()->minimumSizeHint().height())
                                .arg(scroll->viewport()->width())
                                .arg(scroll->viewport()->height())));
        const QRect r1(scope->mapTo(&window, QPoint()), scope->size()),
            r2(spectrum->mapTo(&window, QPoint()), spectrum->size()), r3(impulse->mapTo(&window, QPoint()), impulse->size());
        QVERIFY(r1.bottom() < r2.top() && r2.bottom() < r3.top());
        QVERIFY2(r3.height() >= 60 && r3.bottom() < window.height(), qPrintable(QString::number(r3.height())));

        // The impulse view: the cable's peak at a whole number of samples,
        // its gate around it, both drawn.
        const ImpulsePlot& plot = window.impulse().plot();
        QVERIFY(!plot.empty);
        QVERIFY2(plot.delaySamples > 0 && std::abs(plot.delaySamples - std::round(plot.delaySamples)) < 0.01,
                 qPrintable(QString::number(plot.delaySamples, 'f', 4)));
        QVERIFY(plot.gateFirstMs < plot.peakMs && plot.peakMs < plot.gateLastMs);
        const QImage drawn = impulse->grab().toImage();
        QVERIFY(pixelsNear(drawn, drawn.rect(), Colour{0.0f, 1.0f, 0.1f, 1.0f}, 120) > 50);   // the envelope
        QVERIFY(pixelsNear(drawn, drawn.rect(), Colour{1.0f, 0.80f, 0.20f, 1.0f}, 120) > 50);  // the gate
        QTest::mouseMove(impulse, QPoint(impulse->width() / 2, impulse->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(impulse->readoutText().contains("dB re the peak"), 2000);
        QVERIFY2(impulse->readoutText().contains(" ms"), qPrintable(impulse->readoutText()));

        // The response view: the cable's curve, read by the cursor at 1 kHz.
        const QImage response = spectrum->grab().toImage();
        QVERIFY(pixelsNear(response, response.rect(), Colour{0.0f, 1.0f, 0.1f, 1.0f}, 120) > 100);
        const ResponseShown now = sweepResponseShown(sweepShown(m), std::nullopt, false);
        float x = 0;
        QVERIFY(sweepResponseX(now, static_cast<float>(Speana::kDefaultWidth), 1000, x));
        const QPoint at(static_cast<int>(x / Speana::kDefaultWidth * spectrum->width()), spectrum->height() / 2);
        QTest::mouseMove(spectrum, at);
        QTRY_VERIFY_WITH_TIMEOUT(spectrum->readoutText().contains(" dB"), 2000);
        const cursors::ResponseReading r = readSweepResponse(now, static_cast<float>(Speana::kDefaultWidth),
                                                             static_cast<float>(spectrum->toView(at).x()));
        QVERIFY(r.valid && std::abs(r.hz / 1000 - 1) < 0.02 && std::abs(r.db) < 1e-3);
        QVERIFY2(spectrum->readoutText().contains("  0 dB"), qPrintable(spectrum->readoutText()));

        const QString screenshots = qEnvironmentVariable("SCOPELAB_SCREENSHOT_DIR");
        if (!screenshots.isEmpty())
            QVERIFY(window.screen()->grabWindow(window.winId()).toImage().save(screenshots + "/sweep-1280x720.png", "PNG"));

        // File: the sweep's FRD, distortion and plot.
        auto* actions = window.findChild<ResponseActions*>("responseActions");
        QVERIFY(actions);
        const QString frd = dir.filePath("sweep.frd"), distortion = dir.filePath("sweep.txt"),
                      png = dir.filePath("sweep.png");
        QVERIFY(actions->saveFrd(frd));
        QVERIFY2(fileText(frd).contains("* exponential sweep: ") && fileText(frd).contains("noise floor"),
                 qPrintable(fileText(frd).left(600)));
        QVERIFY(actions->saveDistortion(distortion));
        QVERIFY(fileText(distortion).contains("n/a"));
        QVERIFY(actions->exportPlot(png));
        const QImage report(png);
        QCOMPARE(report.height(), static_cast<int>(720 + kImpulsePanelHeight));
        QVERIFY(pixelsNear(report, QRect(0, 720, report.width(), static_cast<int>(kImpulsePanelHeight)),
                           impulse_colours::kEnvelope) > 100);
        QVERIFY(pixelsNear(report, QRect(0, 720, report.width(), static_cast<int>(kImpulsePanelHeight)),
                           impulse_colours::kGate) > 100);

        // Save results: the sweep's points, its detector named.
        const QString results = dir.filePath("sweep.json");
        QVERIFY(actions->saveResults(results));
        QVERIFY2(fileText(results).contains("\"detector\": \"sweep\""), qPrintable(fileText(results).left(800)));

        // The saved response as the reference: Compare reads the newest
        // measurement minus it, about 0 dB on the loopback.
        QVERIFY(actions->loadReference(frd));
        actions->setCompare(true);
        QVERIFY(actions->comparing());
        QTest::mouseMove(spectrum, at + QPoint(1, 0));
        QTRY_VERIFY_WITH_TIMEOUT(spectrum->readoutText().contains("minus the reference"), 2000);
        QVERIFY2(spectrum->readoutText().contains("  0 dB"), qPrintable(spectrum->readoutText()));
        actions->setCompare(false);

        // A script without a sweep: the view is the spectrum's again, the impulse view empty.
        window.editor()->setPlainText("a=sin(1000,0.5)\nLch=gain(a,1)");
        QTest::mouseClick(window.findChild<QPushButton*>("compileButton"), Qt::LeftButton);
        QVERIFY(!m.active());
        QTRY_VERIFY_WITH_TIMEOUT(window.impulse().plot().empty, 2000);
        spectrum->grab();
        QVERIFY(!spectrum->showsSweep());
    }
};

QTEST_MAIN(SweepUnderX)
#include "sweep_xvfb_test.moc"
