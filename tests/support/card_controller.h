#pragma once
// A fixture of the controller over a fresh PortAudioLibrary and the window's
// controls, with both cards on the devices of a sound server the fixture
// starts first (a JACK server, a PipeWire stack, a loopback device), so the
// library finds them when it is made.
//
// Thread safety: the test's thread only; the display's atomics are written by
// the cycle.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/device_choice.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

namespace scopelab::testing {

// A display that keeps the block length of the last waveform it was handed.
class LengthDisplay : public Display {
public:
    void oscillo(const float*, const float*, int32_t count) override { length.store(count); }
    std::atomic<int32_t> length{0};
};

template <class Server>
class CardController : public ::testing::Test {
protected:
    template <class... Args>
    explicit CardController(Args&&... args) : server(std::forward<Args>(args)...) {}

    // Makes and launches the controller, the input menu on `inputDevice` and
    // the output menu on `outputDevice`; `display` (may be null) is its
    // waveform view.
    void launch(const std::string& inputDevice, const std::string& outputDevice, Display* display = nullptr) {
        osc = testing::makeOwnedController(library, controls, {display});
        osc->applicationDidFinishLaunching();
        ASSERT_TRUE(selectDevice(controls.popup, inputDevice));
        ASSERT_TRUE(selectDevice(controls.deviceMenu, outputDevice));
    }
    // The controller goes before the fixture's own members: the display a
    // derived fixture hands to launch() is destroyed before this base.
    void TearDown() override {
        if (osc) osc->applicationShouldTerminate();
        osc.reset();
    }

    // The message line after the pending messages were shown.
    std::string message() {
        osc->showPendingMessages();
        return controls.errtext.stringValue();
    }
    // Cycles per second over about `secs` of blocks, past the first ones,
    // which a newly started stream may deliver in a burst; 0 when it stalls.
    double cycleRate(double secs) {
        const double expected = static_cast<double>(osc->sampleRate()) / osc->blockLength();
        const uint64_t from = osc->counters().cycles.load();
        if (!waitUntil([&] { return osc->counters().cycles.load() >= from + 10; }, 5)) return 0;
        return measureBlockRate([&] { return osc->counters().cycles.load(); }, static_cast<uint64_t>(secs * expected), 5);
    }
    // Sound-file mode playing a generated 48 kHz file of `seconds` with
    // `channels` channels, written into `dir`.
    void playGeneratedFile(const TempDir& dir, int seconds, int channels) {
        const std::string path = dir.file("tone.wav");
        ASSERT_TRUE(writeWav(path, makeTestSignal(48000, 48000 * seconds), channels));
        library.setFileChooser([path]() -> std::optional<std::string> { return path; });
        controls.channelMenu.selectTag(2);
        osc->channelChanged(controls.channelMenu);
        ASSERT_TRUE(osc->soundFileMode());
        controls.playButton.setOn(true);
        osc->openFile(controls.playButton);
        ASSERT_TRUE(controls.playButton.isOn()) << message();
    }

    // The server stopped under the running cards: the message line says the
    // device is gone, stop returns within two seconds, and the message line
    // is cleared (with the other card's report of the same loss, which may
    // still be waiting).
    void stopTheServerUnderTheRunningCards() {
        server.stop();
        EXPECT_TRUE(waitUntil([&] { return message().find("no longer available") != std::string::npos; }, 5))
            << controls.errtext.stringValue();
        const auto began = std::chrono::steady_clock::now();
        osc->stop();
        EXPECT_LT(secondsSince(began), 2.0);
        osc->showPendingMessages();
        controls.errtext.setStringValue("");
    }
    // Terminates and destroys the controller, which takes two seconds at most.
    void quitPromptly() {
        const auto began = std::chrono::steady_clock::now();
        osc->applicationShouldTerminate();
        osc.reset();
        EXPECT_LT(secondsSince(began), 2.0);
    }

    Server server;  // before the library, which looks for devices once made
    PortAudioLibrary library;
    WindowControls controls;
    std::unique_ptr<Oscilloscope> osc;
};

}  // namespace scopelab::testing
