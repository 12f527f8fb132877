// The controller's cards on PipeWire's ALSA plugin ("ALSA: pipewire"), each
// test on a private PipeWire whose Test Sink is wired to its Test Source.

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
#include "tests/support/looped_cards.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::kTimedBuild;
using testing::LengthDisplay;
using testing::PipeWireStack;
using testing::secondsSince;
using testing::waitUntil;

constexpr const char* kPipeWire = "ALSA: pipewire";

// The push-to-input latency stated for this path at 48000/512: four blocks
// of the path, the output's normal slack of 20 ms (960 frames) and the block
// its first fill waits for beyond it (the two streams' callbacks come in
// either order).
constexpr double kLatencyFrames = 2048 + 960 + 512;

struct PipeWireAlsaController : testing::CardController<PipeWireStack> {
    LengthDisplay display;

    void SetUp() override {
        ASSERT_TRUE(server.ready()) << server.failure();
        ASSERT_NO_FATAL_FAILURE(launch(kPipeWire, kPipeWire, &display));
    }
    DeviceSoundcard& input() { return static_cast<DeviceSoundcard&>(*osc->cards().input()); }
    DeviceSoundcard& output() { return static_cast<DeviceSoundcard&>(*osc->cards().output()); }
    // Both menus on "Rescan devices", the user's way to find a server again.
    void rescan() {
        controls.popup.selectTag(PortAudioLibrary::kRescanTag);
        controls.deviceMenu.selectTag(PortAudioLibrary::kRescanTag);
    }
};

TEST_F(PipeWireAlsaController, MenusListPipeWireAndTheCardsRunAtEveryRateAndBlock) {
    for (const PopupControl* menu : {&controls.popup, &controls.deviceMenu}) {
        for (const char* title : {kPipeWire, "ALSA: default"}) {
            const PopupItem* item = findDeviceItem(*menu, title);
            ASSERT_NE(item, nullptr) << title;
            EXPECT_EQ(item->title, title);
        }
    }
    osc->start();
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(input().running());
    EXPECT_TRUE(output().running());
    EXPECT_EQ(input().deviceTitle(), kPipeWire);
    EXPECT_GT(cycleRate(0.5), 0);
    osc->stop();
    const uint64_t stopped = osc->counters().cycles.load();
    EXPECT_FALSE(waitUntil([&] { return osc->counters().cycles.load() != stopped; }, 0.1));

    struct Change {
        bool rate;
        int32_t tag, smplrate, samples;
    } changes[] = {{true, 1, 48000, 512}, {false, 3, 48000, 2048}, {true, 3, 192000, 2048},
                   {false, 2, 192000, 1024}, {true, 2, 96000, 1024}};
    for (const Change& c : changes) {
        SCOPED_TRACE(std::to_string(c.smplrate) + "/" + std::to_string(c.samples));
        PopupControl& menu = c.rate ? controls.rateMenu : controls.sizeMenu;
        menu.selectTag(c.tag);
        if (c.rate) osc->ratechanged(menu); else osc->sizechanged(menu);
        EXPECT_EQ(message(), "");
        ASSERT_TRUE(input().running());
        ASSERT_TRUE(output().running());
        EXPECT_EQ(input().deviceTitle(), kPipeWire);
        const double expected = static_cast<double>(c.smplrate) / c.samples;
        const double rate = cycleRate(2.0);
        std::printf("ALSA pipewire at %d/%d: %.3f cycles/s (%.3f expected), device at %g (input) and %g (output)\n",
                    c.smplrate, c.samples, rate, expected, input().deviceRate(), output().deviceRate());
        if (kTimedBuild) {
            EXPECT_NEAR(rate, expected, 0.02 * expected);
        }
        EXPECT_GT(rate, 0);
        EXPECT_EQ(display.length.load(), c.samples);
    }
}

// The output card's sine comes back at the input card through Test Sink and
// Test Source, after a latency measured here.
TEST(PipeWireAlsaLoop, SineComesBackThroughTheServer) {
    PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    testing::LoopedCards cards(48000.0f, 512);
    ASSERT_TRUE(cards.choose(kPipeWire, kPipeWire));
    cards.start();
    ASSERT_EQ(cards.message, "");
    const testing::LoopRun run = cards.measure();
    ASSERT_TRUE(run.done) << "nothing came back";
    // What this path measures at 48000/512 (four blocks).
    testing::expectLatencyNear(run, "ALSA pipewire", 48000, 512, kLatencyFrames);
    EXPECT_NEAR(cards.loop.rms(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(cards.loop.hertz(), testing::SineLoop::kHertz, 5.0);
    EXPECT_EQ(run.underruns(), 0u);
    EXPECT_EQ(run.overflows(), 0u);
}

// Sound-file mode on the PipeWire device plays the file at true speed.
TEST_F(PipeWireAlsaController, SoundFileModePlaysAtTrueSpeed) {
    testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(playGeneratedFile(dir, 12, 2));
    ASSERT_TRUE(waitUntil([&] { return osc->cards().soundFile()->elapsed() > 0.2f; }, 5));

    // The file's clock against the wall's over 5 s, from a block edge.
    const float start = osc->cards().soundFile()->elapsed();
    ASSERT_TRUE(waitUntil([&] { return osc->cards().soundFile()->elapsed() != start; }, 1));
    const float e0 = osc->cards().soundFile()->elapsed();
    const auto t0 = Clock::now();
    const double rate = cycleRate(5.0);
    const double wall = secondsSince(t0);
    const double speed = (osc->cards().soundFile()->elapsed() - e0) / wall;
    std::printf("ALSA pipewire sound-file mode: %.4f x true speed, %.3f cycles/s\n", speed, rate);
    if (kTimedBuild) {
        EXPECT_NEAR(speed, 1.0, 0.01);
        EXPECT_NEAR(rate, 96000.0 / 512, 0.02 * 96000.0 / 512);
    }
    EXPECT_GT(speed, 0);
    EXPECT_EQ(message(), "");
}

// PipeWire goes away under the running cards, ten times: the message line
// says so once the device is gone, stop and quit return at once, and after
// the server is back a rescan and start run both cards on it again.
TEST_F(PipeWireAlsaController, TenServerRestartsUnderTheRunningCards) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        osc->start();
        ASSERT_EQ(message(), "");
        ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 0 && input().counters().blocks > 10; }, 5));
        stopTheServerUnderTheRunningCards();

        ASSERT_TRUE(server.start()) << server.failure();
        rescan();
        EXPECT_EQ(input().deviceTitle(), kPipeWire);
        EXPECT_EQ(output().deviceTitle(), kPipeWire);
    }
    osc->start();
    EXPECT_EQ(message(), "");
    const uint64_t played = osc->counters().cycles.load();
    EXPECT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > played + 20; }, 5));
    server.stop();
    quitPromptly();
}

// A minute on the PipeWire device at 48000/512, the rate of its graph: the
// cycle keeps the device's pace, and neither the devices nor the output FIFO
// lose a sample. Run alone (ctest), as it times the machine's scheduling too.
TEST_F(PipeWireAlsaController, LongRunAMinuteWithoutXruns) {
    controls.rateMenu.selectTag(1);
    osc->ratechanged(controls.rateMenu);
    ASSERT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 20; }, 5));
    const CardCounters in0 = input().counters(), out0 = output().counters();
    const double rate = cycleRate(60.0);
    const CardCounters in1 = input().counters(), out1 = output().counters();
    const uint64_t inputXruns = in1.overflows - in0.overflows;
    const uint64_t underruns = out1.underruns - out0.underruns, overflows = out1.overflows - out0.overflows;
    std::printf("ALSA pipewire, 60 s at 48000/512: %.3f cycles/s (93.750 expected), %llu input xruns, "
                "%llu output underruns, %llu output overflows\n",
                rate, static_cast<unsigned long long>(inputXruns), static_cast<unsigned long long>(underruns),
                static_cast<unsigned long long>(overflows));
    if (kTimedBuild) {
        EXPECT_NEAR(rate, 48000.0 / 512, 0.02 * 48000.0 / 512);
    }
    EXPECT_GT(rate, 0);
    EXPECT_EQ(inputXruns, 0u);
    EXPECT_EQ(underruns, 0u);
    EXPECT_EQ(overflows, 0u);
    EXPECT_EQ(message(), "");
}

}  // namespace
}  // namespace scopelab
