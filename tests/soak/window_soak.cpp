// scopelab_window_soak [minutes]: the window under a display server (Xvfb)
// on a JACK dummy server at 192000 samples per second in blocks of 2048,
// example 1 (a measurement) for the first half and example 3 (the equaliser
// and spectrum) for the second, the traces updating all along. At the end it
// prints one line and exits 0 when the run held: no xrun of the cards after
// start-up (other than those a late wake-up of the server's own driver thread
// causes: the server runs in real time where the machine allows it), resident size after the first minute (or half the run, when
// shorter) grown by less than 1 MB, every block period's block run through the
// cycle (within 5 %), the traces repainted, and the cycle's worst time per
// block below the block period (in a run where the server's driver never
// woke late: a stall of the machine makes the cycle it catches as late).

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "audio/device_choice.h"
#include "audio/portaudio_library.h"
#include "tests/support/jack_server.h"
#include "tests/support/watched_library.h"
#include "ui/main_window.h"
#include "tests/support/fresh_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace scopelab;

constexpr int kRate = 192000, kBlock = 2048;

// The cycle's time per block, measured around the callback on the audio thread.
thread_local Clock::time_point callbackBegan;
std::atomic<int64_t> worstNanoseconds{0};
std::atomic<bool> measuring{false};

void enterCallback() { callbackBegan = Clock::now(); }
void leaveCallback() {
    if (!measuring.load(std::memory_order_relaxed)) return;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - callbackBegan).count();
    int64_t worst = worstNanoseconds.load(std::memory_order_relaxed);
    while (ns > worst && !worstNanoseconds.compare_exchange_weak(worst, ns, std::memory_order_relaxed)) {
    }
}

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts paint events of the two view widgets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (object->inherits("scopelab::OscilloscopeWidget")) ++scopePaints;
            if (object->inherits("scopelab::SpectrumWidget")) ++spectrumPaints;
        }
        return false;
    }
    long scopePaints = 0, spectrumPaints = 0;
};

// The cards' xruns: input overflows (JACK reports every xrun of the server
// there), output underruns and output overflows.
struct Xruns {
    long input = 0, underruns = 0, outputOverflows = 0;
    long total() const { return input + underruns + outputOverflows; }
    Xruns operator-(const Xruns& o) const {
        return {input - o.input, underruns - o.underruns, outputOverflows - o.outputOverflows};
    }
};

Xruns xruns(const Oscilloscope& c) {
    CardCounters in, out;
    if (AFSoundcard* card = c.cards().input()) in = card->counters();
    if (AFSoundcard* card = c.cards().output()) out = card->counters();
    return {static_cast<long>(in.overflows), static_cast<long>(out.underruns), static_cast<long>(out.overflows)};
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(minutes > 0 && minutes <= 24 * 60)) {
        std::fprintf(stderr, "usage: scopelab_window_soak [minutes, up to 1440]\n");
        return 2;
    }
    QApplication app(argc, argv);
    testing::JackServer server(kRate, kBlock, testing::JackServer::Scheduling::RealtimeWhereAllowed);
    if (!server.ready()) {
        std::fprintf(stderr, "scopelab_window_soak: the JACK dummy server did not start\n");
        return 1;
    }
    PortAudioLibrary portaudio;
    auto* watched = new testing::WatchedLibrary(portaudio, {enterCallback, leaveCallback});
    testing::useFreshSettings();
    MainWindow window{std::unique_ptr<AudioLibrary>(watched)};
    PaintCounter paints;
    app.installEventFilter(&paints);
    window.resize(1500, 950);
    window.show();

    Oscilloscope& osc = window.controller();
    WindowControls& controls = window.controls();
    if (!selectDevice(controls.popup, "JACK") || !selectDevice(controls.deviceMenu, "JACK")) {
        std::fprintf(stderr, "scopelab_window_soak: no JACK device in the menus\n");
        return 1;
    }
    controls.rateMenu.selectTag(3);
    osc.ratechanged(controls.rateMenu);
    controls.sizeMenu.selectTag(3);
    osc.sizechanged(controls.sizeMenu);
    osc.example1();
    osc.read();
    osc.start();

    const double seconds = minutes * 60.0;
    const double baselineAt = std::min(60.0, seconds / 2);
    const auto began = Clock::now();
    long baselineKb = 0;
    Xruns startupXruns;
    testing::JackServer::XrunLog startupLog;
    bool started = false;
    uint64_t baselineCycles = 0;
    long firstHalfScopePaints = 0, firstHalfSpectrumPaints = 0;
    bool switched = false;
    int status = 0;

    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        const double t = std::chrono::duration<double>(Clock::now() - began).count();
        if (t >= 5 && !started) {
            started = true;
            startupXruns = xruns(osc);
            startupLog = server.xrunLog();
            measuring = true;
        }
        if (t >= baselineAt && baselineKb == 0) {
            baselineKb = residentKilobytes();
            baselineCycles = osc.counters().cycles.load();
        }
        if (t >= seconds / 2 && !switched) {
            switched = true;
            firstHalfScopePaints = paints.scopePaints;
            firstHalfSpectrumPaints = paints.spectrumPaints;
            osc.example3();
            osc.read();
        }
        if (t < seconds) return;
        clock.stop();
        const double measured = t - baselineAt;
        const long growthKb = residentKilobytes() - baselineKb;
        const uint64_t cycles = osc.counters().cycles.load() - baselineCycles;
        const double expected = measured * kRate / kBlock;
        const Xruns later = xruns(osc) - startupXruns;
        testing::JackServer::XrunLog serverLog = server.xrunLog();
        serverLog.lateDriverWakeups -= startupLog.lateDriverWakeups;
        serverLog.clientsLateAfterThem -= startupLog.clientsLateAfterThem;
        serverLog.clientsLateOnTheirOwn -= startupLog.clientsLateOnTheirOwn;
        const double worstMs = static_cast<double>(worstNanoseconds.load()) * 1e-6;
        const double periodMs = 1000.0 * kBlock / kRate;
        std::printf("scopelab_window_soak: %.1f min at %d/%d, examples 1 and 3, %s server: %ld xruns after start-up "
                    "(%ld input, %ld output underruns, %ld output overflows; %ld in it); the server logged "
                    "%ld late wake-ups of its driver, %ld clients late after them and %ld on their own; "
                    "resident %+ld kB after %.0f s, %llu of %.0f blocks, worst cycle %.3f ms of %.3f ms, "
                    "%ld and %ld scope repaints, %ld and %ld spectrum repaints\n",
                    minutes, kRate, kBlock, server.realtime() ? "real-time" : "normal-priority", later.total(),
                    later.input, later.underruns, later.outputOverflows, startupXruns.total(),
                    serverLog.lateDriverWakeups, serverLog.clientsLateAfterThem,
                    serverLog.clientsLateOnTheirOwn, growthKb, baselineAt,
                    static_cast<unsigned long long>(cycles), expected, worstMs, periodMs, firstHalfScopePaints,
                    paints.scopePaints - firstHalfScopePaints, firstHalfSpectrumPaints,
                    paints.spectrumPaints - firstHalfSpectrumPaints);
        // JACK flags the input of every client after each xrun of the server,
        // so a late wake-up of the server's own driver thread (the machine was
        // busy, not scopelab) shows as an input overflow, and so does each
        // client the server then finds late in that cycle. Those are excused,
        // one for one; a client late on its own, or any output xrun, is ours.
        // A cycle caught by such a stall of the machine is as late as the
        // stall, so the worst cycle is judged only in runs without one.
        const bool xrunsHeld = later.underruns == 0 && later.outputOverflows == 0 && serverLog.clientsLateOnTheirOwn == 0 &&
                               later.input <= serverLog.lateDriverWakeups + serverLog.clientsLateAfterThem;
        const bool held = xrunsHeld && growthKb < 1024 && cycles >= 0.95 * expected &&
                          cycles <= 1.05 * expected + 2 && (worstMs < periodMs || serverLog.lateDriverWakeups > 0) && firstHalfScopePaints > 0 &&
                          paints.scopePaints > firstHalfScopePaints &&
                          paints.spectrumPaints > firstHalfSpectrumPaints;
        status = held ? 0 : 1;
        // The examples count as edits; nothing is to be saved.
        window.setUnsavedPrompt([] { return MainWindow::UnsavedChoice::Discard; });
        window.close();
        app.quit();
    });
    clock.start(250);
    app.exec();
    return status;
}
