// The controller's JACK cards on PipeWire's JACK library: this binary runs
// under pw-jack, each test on a private PipeWire whose Test Sink is wired to
// its Test Source.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/controls.h"
#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/sine_loop.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::measureBlockRate;
using testing::PipeWireStack;
using testing::SineLoop;
using testing::waitUntil;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kTimed = false;  // instrumented, the cycle may fall behind
#else
constexpr bool kTimed = true;
#endif

constexpr const char* kFromSource = "JACK Audio Connection Kit: Test Source";
constexpr const char* kToSink = "JACK Audio Connection Kit: Test Sink";

// The push-to-input latency stated for this path at 48000/512.
constexpr double kLatencyFrames = 2048;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool onPipeWiresJack() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("pipewire-0.3/jack/libjack") != std::string::npos;
}

bool has(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& s : list) text += s + "\n";
    return text;
}

// Our ports exist and are wired to the chosen devices' first two ports.
void expectWiredToTheTestNodes(const PipeWireStack& stack) {
    const auto links = stack.links();
    for (const char* link : {"scopelab:out_0 -> test-sink:playback_FL", "scopelab:out_1 -> test-sink:playback_FR",
                             "test-source:capture_FL -> scopelab:in_0", "test-source:capture_FR -> scopelab:in_1"}) {
        EXPECT_TRUE(has(links, link)) << link << " missing from\n" << joined(links);
    }
}

TEST(PipeWireJackLoop, PortsConnectThemselvesAndTheSineComesBack) {
    ASSERT_TRUE(onPipeWiresJack()) << "run this test under pw-jack";
    PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    PortAudioLibrary library;
    std::string message;
    library.setMessageHandler([&](const std::string& m) { message = m; });
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    auto output = manager->newOutputSoundcard();
    PopupControl inMenu, outMenu;
    SineLoop loop;
    loop.output = output.get();
    loop.rate = 48000;
    for (AFSoundcard* card : {input.get(), output.get()}) {
        card->setResamplingRate(48000.0f);
        card->setBufferLength(512);
        card->setDelegate(&loop);
    }
    input->setManagedDeviceMenu(&inMenu);
    output->setManagedDeviceMenu(&outMenu);
    ASSERT_TRUE(selectDevice(inMenu, kFromSource));
    ASSERT_TRUE(selectDevice(outMenu, kToSink));
    output->start();
    input->start();
    ASSERT_EQ(message, "");
    EXPECT_EQ(static_cast<DeviceSoundcard*>(input.get())->deviceRate(), 48000);
    expectWiredToTheTestNodes(stack);
    ASSERT_TRUE(waitUntil([&] { return loop.blocks.load() > 20; }, 5));
    const CardCounters before = output->counters();
    loop.armed.store(true);
    const bool done = waitUntil([&] { return loop.done(); }, 20);
    const CardCounters after = output->counters();
    input->stop();
    output->stop();
    ASSERT_TRUE(done) << "nothing came back";
    const int64_t latency = loop.latency(512);
    std::printf("pw-jack push-to-input latency at 48000/512: %lld frames (%.2f ms)\n",
                static_cast<long long>(latency), 1000.0 * latency / 48000);
    ::testing::Test::RecordProperty("latency_frames", static_cast<int>(latency));
    EXPECT_GE(latency, 0);
    // What this path measures at 48000/512 (four blocks); one block more or
    // less fails.
    if (kTimed) {
        EXPECT_NEAR(static_cast<double>(latency), kLatencyFrames, 512);
    }
    EXPECT_NEAR(loop.rms(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(loop.hertz(), SineLoop::kHertz, 5.0);
    EXPECT_EQ(after.underruns - before.underruns, 0u);
    EXPECT_EQ(after.overflows - before.overflows, 0u);
}

struct PipeWireJackController : ::testing::Test {
    PipeWireStack stack;  // before the library, which looks for devices once made
    PortAudioLibrary library;
    WindowControls controls;
    std::unique_ptr<Oscilloscope> osc;

    void SetUp() override {
        ASSERT_TRUE(onPipeWiresJack()) << "run this test under pw-jack";
        ASSERT_TRUE(stack.ready()) << stack.failure();
        osc = std::make_unique<Oscilloscope>(library, controls, nullptr, nullptr);
        osc->applicationDidFinishLaunching();
        ASSERT_TRUE(selectDevice(controls.popup, kFromSource));
        ASSERT_TRUE(selectDevice(controls.deviceMenu, kToSink));
    }
    void TearDown() override {
        if (osc) osc->applicationShouldTerminate();
    }
    std::string message() {
        osc->showPendingMessages();
        return controls.errtext.stringValue();
    }
    double cycleRate(double secs) {
        const double expected = static_cast<double>(osc->smplrate.load()) / osc->samples.load();
        // Past the first blocks, which a newly started stream may deliver in a burst.
        const uint64_t from = osc->cycles.load();
        if (!waitUntil([&] { return osc->cycles.load() >= from + 10; }, 5)) return 0;
        return measureBlockRate([&] { return osc->cycles.load(); }, static_cast<uint64_t>(secs * expected), 5);
    }
};

// The cards run at the rate of the cycle (96000/512 resampled from the
// graph's 48000), PipeWire goes away under them ten times and comes back: the
// message line names the device, stop and quit return at once, and the
// user's start runs both cards on the new server, wired as before.
TEST_F(PipeWireJackController, RunAndTenServerRestartsUnderTheRunningCards) {
    osc->start();
    EXPECT_EQ(message(), "");
    const double rate = cycleRate(2.0);
    std::printf("pw-jack at 96000/512: %.3f cycles/s (%.3f expected)\n", rate, 96000.0 / 512);
    if (kTimed) {
        EXPECT_NEAR(rate, 96000.0 / 512, 0.02 * 96000.0 / 512);
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(waitUntil([&] { return osc->cycles.load() > 0; }, 5));
        stack.stop();
        EXPECT_TRUE(waitUntil([&] { return message().find("no longer available") != std::string::npos; }, 5))
            << controls.errtext.stringValue();
        const auto began = Clock::now();
        osc->stop();
        EXPECT_LT(seconds(began), 2.0);
        // The other card's report of the same loss may still be waiting.
        osc->showPendingMessages();
        controls.errtext.setStringValue("");
        ASSERT_TRUE(stack.start()) << stack.failure();
        osc->start();
        EXPECT_EQ(message(), "");
        const uint64_t before = osc->cycles.load();
        EXPECT_TRUE(waitUntil([&] { return osc->cycles.load() > before + 20; }, 5));
        expectWiredToTheTestNodes(stack);
    }
    stack.stop();
    const auto began = Clock::now();
    osc->applicationShouldTerminate();
    osc.reset();
    EXPECT_LT(seconds(began), 2.0);
}

}  // namespace
}  // namespace scopelab
