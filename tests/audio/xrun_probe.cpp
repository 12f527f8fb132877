// scopelab_xrun_probe PATH RATE BLOCK SECONDS [CSV [SAFETY [PERIOD]]]: the controller's cards
// on one path, on a private server the probe starts, for SECONDS at
// RATE/BLOCK running example 1; then one line of figures per card (each
// callback's lateness against the frames counted, back-to-back callbacks,
// the output FIFO's fill, the scheduling the stream's thread runs with) and
// the cards' counters, and the loop delay measured. CSV gets the output stream's callbacks (time in ns,
// frames, fill, events), CSV.in the input stream's. PATH: pipewire (PipeWire's ALSA plugin), pw-jack
// (PipeWire's JACK library: run the probe under pw-jack), jack (a JACK dummy
// server), jackloop (ALSA's JACK plugin on a JACK dummy server), loopback
// (the built-in loopback device). SAFETY is
// the output's safety level (1 to 3, 2 when not given; CSV "-" for none);
// PERIOD the JACK dummy server's period (BLOCK when not given).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/example_actions.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "measure/precise_detector.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/jack_loop_device.h"
#include "tests/support/jack_server.h"
#include "tests/support/pipewire_stack.h"

namespace scopelab {
namespace {

int usage() {
    std::fprintf(stderr, "usage: scopelab_xrun_probe pipewire|pw-jack|jack|jackloop|loopback RATE BLOCK SECONDS [CSV [SAFETY [PERIOD]]]\n");
    return 2;
}

int32_t tagOf(int value, int a, int b, int c) { return value == a ? 1 : value == b ? 2 : value == c ? 3 : 0; }

void printCard(const char* name, AFSoundcard* card, const CardCounters& c) {
    auto* device = dynamic_cast<DeviceSoundcard*>(card);
    if (!card) return;
    if (!device) {
        std::printf("%s: counters while running %llu blocks, %llu underruns, %llu overflows\n", name,
                    static_cast<unsigned long long>(c.blocks), static_cast<unsigned long long>(c.underruns),
                    static_cast<unsigned long long>(c.overflows));
        return;
    }
    std::printf("%s: %s; slack %.1f ms; counters while running %llu blocks, %llu underruns, %llu overflows\n", name,
                device->timeline().summarize().line().c_str(), 1000.0 * c.slackSeconds, static_cast<unsigned long long>(c.blocks),
                static_cast<unsigned long long>(c.underruns), static_cast<unsigned long long>(c.overflows));
}

void writeTimeline(AFSoundcard* card, const std::string& path) {
    auto* device = dynamic_cast<DeviceSoundcard*>(card);
    if (!device) return;
    std::ofstream file(path);
    file << "ns,frames,fill,events\n";
    for (const StreamTick& t : device->timeline().copy())
        file << t.nanoseconds << ',' << t.frames << ',' << t.fill << ',' << t.events << '\n';
}

int run(const std::string& path, int rate, int block, double seconds, const char* csv, int32_t safety,
        int serverPeriod) {
    const int32_t rateTag = tagOf(rate, 48000, 96000, 192000), sizeTag = tagOf(block, 512, 1024, 2048);
    if (rateTag == 0 || sizeTag == 0) return usage();
    std::unique_ptr<testing::PipeWireStack> pipewire;
    std::unique_ptr<testing::JackServer> jack;
    std::unique_ptr<testing::JackLoopDevice> jackloop;
    std::string in, out;
    if (path == "pipewire" || path == "pw-jack") {
        pipewire = std::make_unique<testing::PipeWireStack>();
        if (!pipewire->ready()) {
            std::fprintf(stderr, "%s\n", pipewire->failure().c_str());
            return 1;
        }
        in = path == "pipewire" ? "ALSA: pipewire" : "JACK Audio Connection Kit: Test Source";
        out = path == "pipewire" ? "ALSA: pipewire" : "JACK Audio Connection Kit: Test Sink";
    } else if (path == "jack") {
        jack = std::make_unique<testing::JackServer>(rate, serverPeriod, testing::JackServer::Scheduling::RealtimeWhereAllowed);
        if (!jack->ready()) return 1;
        in = "JACK Audio Connection Kit: system";
        out = "JACK Audio Connection Kit: system";
    } else if (path == "jackloop") {
        jackloop = std::make_unique<testing::JackLoopDevice>(rate, serverPeriod);
        if (!jackloop->ready()) {
            std::fprintf(stderr, "%s\n", jackloop->failure().c_str());
            return 1;
        }
        in = out = testing::JackLoopDevice::kTitle;
    } else if (path == "loopback") {
        in = out = PortAudioLibrary::kLoopbackTitle;
    } else {
        return usage();
    }
    int status = 0;
    {
        PortAudioLibrary library;
        WindowControls controls;
        Oscilloscope osc = testing::makeController(library, controls);
        osc.applicationDidFinishLaunching();
        if (!selectDevice(controls.popup, in) || !selectDevice(controls.deviceMenu, out)) {
            std::fprintf(stderr, "no device %s / %s\n", in.c_str(), out.c_str());
            return 1;
        }
        putExample(osc, 1);
        osc.read();
        controls.safetyMenu.selectTag(safety);
        osc.safetyChanged(controls.safetyMenu);
        controls.rateMenu.selectTag(rateTag);
        osc.ratechanged(controls.rateMenu);
        controls.sizeMenu.selectTag(sizeTag);
        osc.sizechanged(controls.sizeMenu);
        osc.stop();
        osc.start();
        // The JACK server's graph loops the output back, as a cable would.
        if (jack && (!jack->connect("scopelab:out_0", "scopelab:in_0") || !jack->connect("scopelab:out_1", "scopelab:in_1")))
            std::fprintf(stderr, "the JACK server's output could not be wired to its input\n");
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // The counters while both run (stopping the input first starves the output).
        const CardCounters inCounters = osc.cards().input() ? osc.cards().input()->counters() : CardCounters{};
        const CardCounters outCounters = osc.cards().output() ? osc.cards().output()->counters() : CardCounters{};
        osc.stop();
        osc.showPendingMessages();
        if (!controls.errtext.stringValue().empty()) std::printf("message: %s\n", controls.errtext.stringValue().c_str());
        std::printf("%s %d/%d, %.0f s:\n", path.c_str(), rate, block, seconds);
        printCard("input ", osc.cards().input(), inCounters);
        printCard("output", osc.cards().output(), outCounters);
        // What the path costs: the loop's delay the precise detector measured,
        // and the sweeps a dropout touched.
        const PreciseSweep& sweep = osc.preciseDetector().latest();
        std::printf("loop delay %.1f samples (%.2f ms; < 0: not measured), whole path %.1f samples, %llu complete "
                    "sweeps, %llu touched by dropouts\n",
                    sweep.loopDelay, 1000.0 * sweep.loopDelay / rate, sweep.measuredDelay,
                    static_cast<unsigned long long>(sweep.sequence), static_cast<unsigned long long>(sweep.dropouts.sweeps));
        if (csv && std::string(csv) != "-") {
            writeTimeline(osc.cards().output(), csv);
            writeTimeline(osc.cards().input(), std::string(csv) + ".in");
        }
        osc.applicationShouldTerminate();
    }
    return status;
}

}  // namespace
}  // namespace scopelab

int main(int argc, char** argv) {
    if (argc < 5) return scopelab::usage();
    const int block = std::atoi(argv[3]);
    const int serverPeriod = argc > 7 ? std::atoi(argv[7]) : block;
    if (serverPeriod <= 0 || serverPeriod > 8192) return scopelab::usage();
    return scopelab::run(argv[1], std::atoi(argv[2]), block, std::atof(argv[4]), argc > 5 ? argv[5] : nullptr,
                         argc > 6 ? std::atoi(argv[6]) : 2, serverPeriod);
}
