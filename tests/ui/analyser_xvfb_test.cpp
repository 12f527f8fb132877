// The analyser in the real window on an X server (run under Xvfb), over the
// built-in loopback device with example 4's three tones: the spectrum view's
// analyser mode and the spectrogram shown from the View menu fit a window of
// 1280 by 720 with the other views; the traces, the peaks, the resolution
// and the spectrogram's picture show the tones; the cursor reads time,
// frequency and level; the spectrogram's Hold pauses it; the settings
// dialog drives the analyser. With SCOPELAB_SCREENSHOT_DIR set, the window
// is saved there as analyser-1280x720.png.

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "audio/loopback_library.h"
#include "tests/support/fresh_settings.h"
#include "ui/main_window.h"
#include "ui/spectrogram_widget.h"
#include "ui/view_widgets.h"

using namespace scopelab;

class AnalyserUnderX : public QObject {
    Q_OBJECT

private slots:
    void theAnalyserAndTheSpectrogramShowTheTones() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        scopelab::testing::useFreshSettings();
        MainWindow window(std::make_unique<LoopbackLibrary>());
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* spectrogramBox = window.findChild<QWidget*>("spectrogramPanel");
        QVERIFY(spectrogramBox && !spectrogramBox->isVisible());
        window.findChild<QAction*>("spectrogramAction")->trigger();
        window.findChild<QAction*>("analyserAction")->trigger();
        QVERIFY(spectrogramBox->isVisible());
        QVERIFY(window.analyser().on());
        // The settings dialog drives the analyser.
        auto* fft = window.findChild<QComboBox*>("analyserFft");
        fft->setCurrentIndex(fft->findText("4096"));
        window.findChild<QComboBox*>("analyserWindow")->setCurrentIndex(1);  // flat-top
        QCOMPARE(window.analyser().settings().analysis.fftLength, 4096);
        QCOMPARE(window.analyser().settings().analysis.window, AnalysisWindow::FlatTop);

        QTest::mouseClick(window.findChild<QPushButton*>("example4"), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QPushButton*>("compileButton"), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QPushButton*>("startButton"), Qt::LeftButton);
        const SpectrogramHistory* history = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((history = window.analyser().history(0)) && history->rows() > 40, 8000);
        QTest::qWait(200);
        const QString dir = qEnvironmentVariable("SCOPELAB_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(window.screen()->grabWindow(window.winId()).toImage().save(dir + "/analyser-1280x720.png", "PNG"));

        // Everything fits without scrolling, the three views one above the other.
        auto* scroll = window.findChild<QScrollArea*>("windowScroll");
        QVERIFY2(!scroll->verticalScrollBar()->isVisible() && !scroll->horizontalScrollBar()->isVisible(),
                 qPrintable(QString("the controls need %1x%2 in %3x%4")
                                .arg(scroll->widget()->minimumSizeHint().width())
                                .arg(scroll->widget()->minimumSizeHint().height())
                                .arg(scroll->viewport()->width())
                                .arg(scroll->viewport()->height())));
        auto* scope = window.findChild<QWidget*>("oscilloscopeView");
        auto* spectrum = window.findChild<SpectrumWidget*>("spectrumView");
        auto* spectrogram = window.findChild<SpectrogramWidget*>("spectrogramView");
        QVERIFY(scope && spectrum && spectrogram);
        const QRect r1(scope->mapTo(&window, QPoint()), scope->size()), r2(spectrum->mapTo(&window, QPoint()), spectrum->size()),
            r3(spectrogram->mapTo(&window, QPoint()), spectrogram->size());
        QVERIFY(!r1.intersects(r2) && !r2.intersects(r3) && r1.bottom() < r2.top() && r2.bottom() < r3.top());
        QVERIFY2(r3.height() >= 60 && r3.bottom() < window.height(), qPrintable(QString::number(r3.height())));

        // The spectrum view shows the analyser: both traces, the 0.3 tones
        // read within the flat-top's bound, the resolution named.
        QVERIFY(spectrum->showsAnalyser());
        const AnalyserTrace& trace = spectrum->analyserTrace();
        // The trace of a paint after the frames came (a busy machine paints late).
        QTRY_VERIFY_WITH_TIMEOUT(trace.peakTexts()[0].find("-10.4") != std::string::npos, 5000);
        QVERIFY(trace.trace(0).size() > 100 && trace.trace(1).size() > 100);
        QVERIFY2(trace.resolutionText().find("bin 23.4 Hz") != std::string::npos, trace.resolutionText().c_str());

        // The spectrogram's picture: the tones' rows are bright, the rest dark.
        const SpectrogramView& view = window.spectrogram();
        const std::vector<uint32_t>& pixels = view.pixels();
        const int w = view.imageWidth();
        auto brightness = [](uint32_t p) { return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255); };
        const int toneRow = static_cast<int>((view.height() - view.yOf(3000)) / view.height() * view.imageHeight());
        const int quietRow = static_cast<int>((view.height() - view.yOf(20000)) / view.height() * view.imageHeight());
        // The image is a ring of columns: one of the newest, just before the oldest.
        auto newish = [&] { return static_cast<size_t>((view.firstColumn() + w - 2) % w); };
        QTRY_VERIFY_WITH_TIMEOUT(brightness(pixels[static_cast<size_t>(toneRow) * w + newish()]) > 500, 5000);
        QVERIFY(brightness(pixels[static_cast<size_t>(quietRow) * w + newish()]) < 200);

        // The cursor reads time, frequency and level.
        const QPoint at(spectrogram->width() - 5, static_cast<int>((1 - view.yOf(3000) / view.height()) * spectrogram->height()));
        QTest::mouseMove(spectrogram, at);
        QTRY_VERIFY_WITH_TIMEOUT(!spectrogram->readoutText().isEmpty(), 2000);
        const QString readout = spectrogram->readoutText();
        QVERIFY2(readout.contains(" ago") && readout.contains("kHz") && readout.contains("dBFS"), qPrintable(readout));

        // Hold pauses it; without, it goes on.
        auto* hold = window.findChild<QPushButton*>("spectrogramHold");
        QTest::mouseClick(hold, Qt::LeftButton);
        const uint64_t held = history->added();
        QTest::qWait(400);
        QCOMPARE(history->added(), held);
        QTest::mouseClick(hold, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(history->added() > held, 3000);
    }
};

QTEST_MAIN(AnalyserUnderX)
#include "analyser_xvfb_test.moc"
