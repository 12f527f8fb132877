// The controller's cards on an ALSA device with no sound server between them
// and ALSA: ALSA's JACK plugin on a JACK dummy server's loopback ports. Its
// server killed under running cards stands in for a card unplugged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/card_controller.h"
#include "tests/support/jack_loop_device.h"
#include "tests/support/looped_cards.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JackLoopDevice;
using testing::kTimedBuild;
using testing::measureBlockRate;
using testing::secondsSince;
using testing::waitUntil;

// The push-to-input latency stated for this path at 48000/512: four blocks
// of the path, the output's normal slack of 20 ms (960 frames) and the block
// its first fill waits for beyond it (the two streams' callbacks come in
// either order).
constexpr double kLatencyFrames = 2048 + 960 + 512;

TEST(AlsaJackLoop, SineComesBackThroughTheLoopback) {
    JackLoopDevice device(48000, 512);
    ASSERT_TRUE(device.ready()) << device.failure();
    testing::LoopedCards cards(48000.0f, 512);
    ASSERT_TRUE(cards.choose(JackLoopDevice::kTitle, JackLoopDevice::kTitle));
    cards.start();
    ASSERT_EQ(cards.message, "");
    const testing::LoopRun run = cards.measure();
    ASSERT_TRUE(run.done) << "nothing came back";
    testing::expectLatencyNear(run, "ALSA jackloop", 48000, 512, kLatencyFrames);
    // The level only: ALSA's JACK plugin drops or repeats whole periods now
    // and then (about 16 a second here, with no xrun reported to ALSA), which
    // puts the sine's zero crossings off by up to 1 %.
    EXPECT_NEAR(cards.loop.rms(), 0.5 / std::sqrt(2.0), 0.02);
    std::printf("ALSA jackloop %s: %llu underruns, %llu overflows, %llu input overflows\n",
                device.realtime() ? "in real time" : "at normal priority",
                static_cast<unsigned long long>(run.underruns()), static_cast<unsigned long long>(run.overflows()),
                static_cast<unsigned long long>(run.inputOverflows()));
    // Without real-time scheduling the plugin's threads wake late whenever the
    // machine is busy (the tests' own parallel run is enough), and no stream
    // on them can be clean.
    if (!device.realtime()) return;
    EXPECT_EQ(run.underruns(), 0u);
    EXPECT_EQ(run.overflows(), 0u);
    EXPECT_EQ(run.inputOverflows(), 0u);
}

struct AlsaJackLoopController : testing::CardController<JackLoopDevice> {
    AlsaJackLoopController() : CardController(48000, 512) {}
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << server.failure();
        ASSERT_NO_FATAL_FAILURE(launch(JackLoopDevice::kTitle, JackLoopDevice::kTitle));
        controls.rateMenu.selectTag(1);
        osc->ratechanged(controls.rateMenu);
    }
};

// Open, run at the device's pace, stop; then the server killed under the
// running cards, as an unplugged card: the message line names the device,
// and stop and quit return at once.
TEST_F(AlsaJackLoopController, RunsStopsAndReportsTheDeviceUnpluggedUnderIt) {
    EXPECT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 10; }, 5));
    const double rate = measureBlockRate([&] { return osc->counters().cycles.load(); }, 200, 5);
    std::printf("ALSA jackloop at 48000/512: %.3f cycles/s (93.750 expected)\n", rate);
    if (kTimedBuild) {
        EXPECT_NEAR(rate, 48000.0 / 512, 0.02 * 48000.0 / 512);
    }
    EXPECT_GT(rate, 0);
    osc->stop();
    const uint64_t stopped = osc->counters().cycles.load();
    EXPECT_FALSE(waitUntil([&] { return osc->counters().cycles.load() != stopped; }, 0.1));

    osc->start();
    EXPECT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > stopped + 10; }, 5));
    server.kill();
    EXPECT_TRUE(waitUntil([&] {
        return message().find("device \"ALSA: jackloop\": stopped, the device is no longer available.") !=
               std::string::npos;
    }, 5)) << controls.errtext.stringValue();
    const auto began = Clock::now();
    osc->stop();
    EXPECT_LT(secondsSince(began), 2.0);
    quitPromptly();
}

}  // namespace
}  // namespace scopelab
