// The controller's JACK cards on PipeWire's JACK library: this binary runs
// under pw-jack, each test on a private PipeWire whose Test Sink is wired to
// its Test Source.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/card_controller.h"
#include "tests/support/looped_cards.h"
#include "tests/support/pipewire_stack.h"

namespace scopelab {
namespace {

using testing::kTimedBuild;
using testing::PipeWireStack;
using testing::waitUntil;

constexpr const char* kFromSource = "JACK Audio Connection Kit: Test Source";
constexpr const char* kToSink = "JACK Audio Connection Kit: Test Sink";

// The push-to-input latency stated for this path at 48000/512.
constexpr double kLatencyFrames = 2048;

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
    testing::LoopedCards cards(48000.0f, 512);
    ASSERT_TRUE(cards.choose(kFromSource, kToSink));
    cards.start();
    ASSERT_EQ(cards.message, "");
    EXPECT_EQ(static_cast<DeviceSoundcard*>(cards.input.get())->deviceRate(), 48000);
    expectWiredToTheTestNodes(stack);
    const testing::LoopRun run = cards.measure();
    ASSERT_TRUE(run.done) << "nothing came back";
    // What this path measures at 48000/512 (four blocks).
    testing::expectLatencyNear(run, "pw-jack", 48000, 512, kLatencyFrames);
    EXPECT_NEAR(cards.loop.rms(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(cards.loop.hertz(), testing::SineLoop::kHertz, 5.0);
    EXPECT_EQ(run.underruns(), 0u);
    EXPECT_EQ(run.overflows(), 0u);
}

struct PipeWireJackController : testing::CardController<PipeWireStack> {
    void SetUp() override {
        ASSERT_TRUE(onPipeWiresJack()) << "run this test under pw-jack";
        ASSERT_TRUE(server.ready()) << server.failure();
        ASSERT_NO_FATAL_FAILURE(launch(kFromSource, kToSink));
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
    if (kTimedBuild) {
        EXPECT_NEAR(rate, 96000.0 / 512, 0.02 * 96000.0 / 512);
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 0; }, 5));
        stopTheServerUnderTheRunningCards();
        ASSERT_TRUE(server.start()) << server.failure();
        osc->start();
        EXPECT_EQ(message(), "");
        const uint64_t before = osc->counters().cycles.load();
        EXPECT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > before + 20; }, 5));
        expectWiredToTheTestNodes(server);
    }
    server.stop();
    quitPromptly();
}

}  // namespace
}  // namespace scopelab
