// The window's CPU as the user sees it: the real window over the built-in
// loopback device with example 4 running at 96000 Hz in blocks of 512,
// maximised on the screen it opens on, for a given number of seconds; prints
// the process's CPU time over that span as a percentage of one core. Run it
// under an X server of the size to measure (bench/window_cpu.sh). To see where
// it goes: SCOPELAB_CPU_LAYER_OFF=1 switches the readable layer off,
// SCOPELAB_CPU_VIEWS_OFF=1 stops the views' repaints, and
// SCOPELAB_CPU_COUNT_PAINTS=1 prints the paint events of every widget;
// SCOPELAB_CPU_SCREENSHOT=FILE saves the window as it was at the end.
// SCOPELAB_CPU_ANALYSER=1 runs the spectrum view as the analyser (FFT 8192,
// 75 % overlap, the 7-term window, exponential averaging) with the
// spectrogram shown.

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <cstdlib>

#include "audio/loopback_library.h"
#include "tests/support/fresh_settings.h"
#include "ui/main_window.h"
#include "ui/script_editor.h"

namespace {

// Counts paint events by widget (SCOPELAB_CPU_COUNT_PAINTS).
class PaintCounter : public QObject {
public:
    std::map<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++counts[QString(o->metaObject()->className()) + ":" + o->objectName()];
        return false;
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    scopelab::testing::useFreshSettings();
    scopelab::MainWindow window(std::make_unique<scopelab::LoopbackLibrary>());
    // Xvfb has no window manager to maximise it: the screen's whole size.
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    window.findChild<QPushButton*>("example4")->click();
    window.findChild<QPushButton*>("compileButton")->click();
    window.findChild<QPushButton*>("startButton")->click();
    const bool analyser = qEnvironmentVariableIsSet("SCOPELAB_CPU_ANALYSER");
    if (analyser) {
        auto choose = [&window](const char* name, const QString& text) {
            auto* box = window.findChild<QComboBox*>(name);
            box->setCurrentIndex(box->findText(text, Qt::MatchStartsWith));
        };
        choose("analyserFft", "8192");
        choose("analyserOverlap", "75");
        choose("analyserWindow", "Blackman");
        choose("analyserAverage", "Exp");
        window.findChild<QAction*>("analyserAction")->setChecked(true);
        window.findChild<QAction*>("spectrogramAction")->setChecked(true);
    }
    if (qEnvironmentVariableIsSet("SCOPELAB_CPU_LAYER_OFF")) window.findChild<QAction*>("layerAction")->setChecked(false);
    if (qEnvironmentVariableIsSet("SCOPELAB_CPU_VIEWS_OFF")) {
        window.findChild<QWidget*>("oscilloscopeView")->setUpdatesEnabled(false);
        window.findChild<QWidget*>("spectrumView")->setUpdatesEnabled(false);
    }

    PaintCounter counter;
    if (qEnvironmentVariableIsSet("SCOPELAB_CPU_COUNT_PAINTS")) app.installEventFilter(&counter);
    double startCpu = 0;
    QElapsedTimer wall;
    // Two seconds to settle (the first paints, the fonts), then the span measured.
    QTimer::singleShot(2000, [&] {
        startCpu = cpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, [&] {
            const double cpu = cpuSeconds() - startCpu;
            const double elapsed = static_cast<double>(wall.elapsed()) * 1e-3;
            const QSize size = window.size() * window.devicePixelRatio();
            std::printf("window CPU: %.1f %% of a core over %.0f s (window %dx%d device pixels, ratio %.0f, %llu blocks%s)\n",
                        100.0 * cpu / elapsed, elapsed, size.width(), size.height(), window.devicePixelRatio(),
                        static_cast<unsigned long long>(window.controller().counters().cycles.load()),
                        analyser ? ", analyser and spectrogram" : "");
            const QString shot = qEnvironmentVariable("SCOPELAB_CPU_SCREENSHOT");
            if (!shot.isEmpty()) window.grab().save(shot);
            for (const auto& [name, n] : counter.counts) std::printf("  %s %d\n", qPrintable(name), n);
            std::fflush(stdout);
            window.findChild<QPushButton*>("stopButton")->click();
            window.editor()->document()->setModified(false);  // no prompt for the example's text
            QApplication::quit();
        });
    });
    return QApplication::exec();
}
