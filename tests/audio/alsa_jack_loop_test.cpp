// The controller's cards on an ALSA device with no sound server between them
// and ALSA: ALSA's JACK plugin on a JACK dummy server's loopback ports. Its
// server killed under running cards stands in for a card unplugged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "app/controls.h"
#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/jack_loop_device.h"
#include "tests/support/sine_loop.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JackLoopDevice;
using testing::measureBlockRate;
using testing::SineLoop;
using testing::waitUntil;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kTimed = false;  // instrumented, the cycle may fall behind
#else
constexpr bool kTimed = true;
#endif

// The push-to-input latency stated for this path at 48000/512.
constexpr double kLatencyFrames = 2048;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

TEST(AlsaJackLoop, SineComesBackThroughTheLoopback) {
    JackLoopDevice device(48000, 512);
    ASSERT_TRUE(device.ready()) << device.failure();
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
    ASSERT_TRUE(selectDevice(inMenu, JackLoopDevice::kTitle));
    ASSERT_TRUE(selectDevice(outMenu, JackLoopDevice::kTitle));
    output->start();
    input->start();
    ASSERT_EQ(message, "");
    ASSERT_TRUE(waitUntil([&] { return loop.blocks.load() > 20; }, 5));
    const CardCounters before = output->counters(), inBefore = input->counters();
    loop.armed.store(true);
    const bool done = waitUntil([&] { return loop.done(); }, 20);
    const CardCounters after = output->counters(), inAfter = input->counters();
    input->stop();
    output->stop();
    ASSERT_TRUE(done) << "nothing came back";
    const int64_t latency = loop.latency(512);
    std::printf("ALSA jackloop push-to-input latency at 48000/512: %lld frames (%.2f ms)\n",
                static_cast<long long>(latency), 1000.0 * latency / 48000);
    ::testing::Test::RecordProperty("latency_frames", static_cast<int>(latency));
    EXPECT_GE(latency, 0);
    if (kTimed) {
        EXPECT_NEAR(static_cast<double>(latency), kLatencyFrames, 512);
    }
    // The level only: ALSA's JACK plugin drops or repeats whole periods now
    // and then (about 16 a second here, with no xrun reported to ALSA), which
    // puts the sine's zero crossings off by up to 1 %.
    EXPECT_NEAR(loop.rms(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(after.underruns - before.underruns, 0u);
    EXPECT_EQ(after.overflows - before.overflows, 0u);
    EXPECT_EQ(inAfter.overflows - inBefore.overflows, 0u);
}

struct AlsaJackLoopController : ::testing::Test {
    JackLoopDevice device{48000, 512};  // before the library, which looks for devices once made
    PortAudioLibrary library;
    WindowControls controls;
    std::unique_ptr<Oscilloscope> osc;

    void SetUp() override {
        ASSERT_TRUE(device.ready()) << device.failure();
        osc = std::make_unique<Oscilloscope>(library, controls, nullptr, nullptr);
        osc->applicationDidFinishLaunching();
        ASSERT_TRUE(selectDevice(controls.popup, JackLoopDevice::kTitle));
        ASSERT_TRUE(selectDevice(controls.deviceMenu, JackLoopDevice::kTitle));
        controls.rateMenu.selectTag(1);
        osc->ratechanged(controls.rateMenu);
    }
    void TearDown() override {
        if (osc) osc->applicationShouldTerminate();
    }
    std::string message() {
        osc->showPendingMessages();
        return controls.errtext.stringValue();
    }
};

// Open, run at the device's pace, stop; then the server killed under the
// running cards, as an unplugged card: the message line names the device,
// and stop and quit return at once.
TEST_F(AlsaJackLoopController, RunsStopsAndReportsTheDeviceUnpluggedUnderIt) {
    EXPECT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->cycles.load() > 10; }, 5));
    const double rate = measureBlockRate([&] { return osc->cycles.load(); }, 200, 5);
    std::printf("ALSA jackloop at 48000/512: %.3f cycles/s (93.750 expected)\n", rate);
    if (kTimed) {
        EXPECT_NEAR(rate, 48000.0 / 512, 0.02 * 48000.0 / 512);
    }
    EXPECT_GT(rate, 0);
    osc->stop();
    const uint64_t stopped = osc->cycles.load();
    EXPECT_FALSE(waitUntil([&] { return osc->cycles.load() != stopped; }, 0.1));

    osc->start();
    EXPECT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->cycles.load() > stopped + 10; }, 5));
    device.kill();
    EXPECT_TRUE(waitUntil([&] {
        return message().find("device \"ALSA: jackloop\": stopped, the device is no longer available.") !=
               std::string::npos;
    }, 5)) << controls.errtext.stringValue();
    auto began = Clock::now();
    osc->stop();
    EXPECT_LT(seconds(began), 2.0);
    began = Clock::now();
    osc->applicationShouldTerminate();
    osc.reset();
    EXPECT_LT(seconds(began), 2.0);
}

}  // namespace
}  // namespace scopelab
