/*
 * Runs the controller on the host's sound cards for a set stretch of wall-clock time. The set-up
 * order is devices, rate, block length, script and --set actions, then the optional sound file;
 * each failure after launch shuts the controller down before returning its status. While the cards
 * run, this thread only polls, printing messages and carrying out redraws about every 10 ms.
 * Counters and the lost-device state are collected before shutdown, and the summary and exit
 * status follow from them.
 */
#include "tools/render_live.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tools/interrupt.h"
#include "tools/render_network.h"
#include "tools/view_output.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab::render {
namespace {

// An empty name means that the option was not given: the menu keeps its present choice, and that
// counts as success.
bool chooseDevice(PopupControl& menu, const std::string& name, const char* flag) {
    if (name.empty()) return true;
    if (selectDevice(menu, name)) return true;
    std::fprintf(stderr, "scopelab-render: %s: no single device matches \"%s\"\n", flag, name.c_str());
    return false;
}

void printMessages(Oscilloscope& controller, const WindowControls& controls) {
    if (controller.showPendingMessages()) {
        std::fprintf(stderr, "scopelab-render: %s\n", controls.errtext.stringValue().c_str());
    }
}

}  // namespace

int runLive(const Options& options) {
    // Locals are destroyed in reverse order, so the controller goes first, while the library,
    // controls and views handed to it still exist.
    PortAudioLibrary library;
    WindowControls controls;
    Display oscillo;
    Speana speana;
    Oscilloscope controller(library, controls, &oscillo, &speana);
    // Stands in for a file dialog: whenever a file is asked for, the answer is the --input path.
    library.setFileChooser([&]() -> std::optional<std::string> { return options.input; });
    controller.applicationDidFinishLaunching();
    if (!options.home.empty()) controller.setHomeDirectory(options.home);
    if (!chooseDevice(controls.popup, options.inputDevice, "--input-device") ||
        !chooseDevice(controls.deviceMenu, options.outputDevice, "--output-device")) {
        controller.applicationShouldTerminate();
        return kUsageError;
    }
    // Exactly one of ratechanged() and start() is called here, depending on whether --rate was
    // given.
    if (options.rate) {
        controls.rateMenu.selectTag(rateTag(*options.rate));
        controller.ratechanged(controls.rateMenu);
    } else {
        controller.start();
    }
    if (options.block) {
        controls.sizeMenu.selectTag(blockTag(*options.block));
        controller.sizechanged(controls.sizeMenu);
    }
    if (auto status = prepareNetwork(controller, controls, options)) {
        controller.applicationShouldTerminate();
        return *status;
    }
    // Read only now because a --set action in prepareNetwork() can fire ratechanged or
    // sizechanged. Both values serve the time conversions below.
    const int32_t rate = controller.smplrate;
    const int32_t block = controller.samples;

    if (!options.input.empty()) {
        // Sound-file mode: the switch, then the play button.
        controls.channelMenu.selectTag(2);
        controller.channelChanged(controls.channelMenu);
        // Any value but 1 means that the switch to sound-file mode did not take place; the reason
        // is in errtext.
        if (controller.filesw != 1) {
            std::fprintf(stderr, "scopelab-render: %s\n", controls.errtext.stringValue().c_str());
            controller.applicationShouldTerminate();
            return kUsageError;
        }
        controls.playButton.setOn(true);
        controller.openFile(controls.playButton);
        // openFile() reports through the button: if it is off again after the call, the file is
        // not playing.
        if (!controls.playButton.isOn()) {
            printMessages(controller, controls);
            controller.applicationShouldTerminate();
            return kIoFailure;
        }
    }
    printMessages(controller, controls);

    // One second unless an option says otherwise. Blocks are turned into time: 1000 blocks of 512
    // at 96000 Hz give about 5.33 s. The run ends by the clock, so the number of blocks really
    // processed can differ.
    double seconds = 1.0;
    if (options.seconds) seconds = *options.seconds;
    if (options.blocks) seconds = static_cast<double>(*options.blocks) * block / rate;
    NullPainter redrawPainter;
    // Cycles may have run during set-up already; subtracting this start value leaves those of the
    // timed stretch.
    const uint64_t before = controller.counters().cycles.load();
    const auto began = std::chrono::steady_clock::now();
    const auto end = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end && !interruptSignal()) {
        // Waking at the earlier of the two times keeps the last sleep from going past `end`, and
        // an interrupt is noticed within about one 10 ms step.
        std::this_thread::sleep_until(std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
        printMessages(controller, controls);
        // The views' redraw requests, as a window's timer would carry them out.
        if (oscillo.takeRedrawRequest()) oscillo.drawRect(redrawPainter);
        if (speana.takeRedrawRequest()) speana.drawRect(redrawPainter);
    }
    const uint64_t ran = controller.counters().cycles.load() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    CardCounters in, out;
    // Either card may be absent; its counters then keep their initial state.
    if (controller.inputSoundcard) in = controller.inputSoundcard->counters();
    if (controller.outputSoundcard) out = controller.outputSoundcard->counters();
    // A JACK server that went away under a stream ends the run's device.
    bool lost = false;
    for (AFSoundcard* card : {controller.inputSoundcard.get(), controller.outputSoundcard.get()}) {
        // The cast gives null for an absent card and for one that is not a DeviceSoundcard, so
        // both are passed over.
        if (auto* device = dynamic_cast<DeviceSoundcard*>(card)) lost |= device->deviceLost();
    }
    controller.applicationShouldTerminate();
    printMessages(controller, controls);

    std::printf("scopelab-render: live: %llu output underruns, %llu output overflows, %llu input overruns\n",
                static_cast<unsigned long long>(out.underruns), static_cast<unsigned long long>(out.overflows),
                static_cast<unsigned long long>(in.overflows));
    const double audioSeconds = static_cast<double>(ran) * block / rate;
    std::printf("scopelab-render: %lld blocks, %.3f s of audio, %.3f s wall, %.1fx real time\n",
                static_cast<long long>(ran), audioSeconds, wall, wall > 0 ? audioSeconds / wall : 0.0);
    // An interrupt takes precedence over a lost device in the exit status. The summary above is
    // printed in either case.
    if (interruptSignal()) return interruptedStatus();
    if (lost) {
        std::fprintf(stderr, "scopelab-render: live: the device was lost during the run\n");
        return kDeviceLost;
    }
    return kSuccess;
}

}  // namespace scopelab::render
