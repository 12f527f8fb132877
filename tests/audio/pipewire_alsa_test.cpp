// The controller's cards on PipeWire's ALSA plugin ("ALSA: pipewire"), each
// test on a private PipeWire whose Test Sink is wired to its Test Source.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "app/controls.h"
#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/sine_loop.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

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

constexpr const char* kPipeWire = "ALSA: pipewire";

// The push-to-input latency stated for this path at 48000/512.
constexpr double kLatencyFrames = 2048;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A display that keeps the block length of the last waveform it was handed.
class LengthDisplay : public Display {
public:
    void oscillo(const float*, const float*, int32_t count) override { length.store(count); }
    std::atomic<int32_t> length{0};
};

struct PipeWireAlsaController : ::testing::Test {
    PipeWireStack stack;  // before the library, which looks for devices once made
    PortAudioLibrary library;
    WindowControls controls;
    LengthDisplay display;
    std::unique_ptr<Oscilloscope> osc;

    void SetUp() override {
        ASSERT_TRUE(stack.ready()) << stack.failure();
        osc = std::make_unique<Oscilloscope>(library, controls, &display, nullptr);
        osc->applicationDidFinishLaunching();
        ASSERT_TRUE(selectDevice(controls.popup, kPipeWire));
        ASSERT_TRUE(selectDevice(controls.deviceMenu, kPipeWire));
    }
    void TearDown() override {
        if (osc) osc->applicationShouldTerminate();
    }
    std::string message() {
        osc->showPendingMessages();
        return controls.errtext.stringValue();
    }
    DeviceSoundcard& input() { return static_cast<DeviceSoundcard&>(*osc->inputSoundcard.get()); }
    DeviceSoundcard& output() { return static_cast<DeviceSoundcard&>(*osc->outputSoundcard.get()); }
    // Cycles per second over about `secs` of blocks.
    double cycleRate(double secs) {
        const double expected = static_cast<double>(osc->smplrate.load()) / osc->samples.load();
        // Past the first blocks, which a newly started stream may deliver in a burst.
        const uint64_t from = osc->cycles.load();
        if (!waitUntil([&] { return osc->cycles.load() >= from + 10; }, 5)) return 0;
        return measureBlockRate([&] { return osc->cycles.load(); }, static_cast<uint64_t>(secs * expected), 5);
    }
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
    const uint64_t stopped = osc->cycles.load();
    EXPECT_FALSE(waitUntil([&] { return osc->cycles.load() != stopped; }, 0.1));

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
        if (kTimed) {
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
    ASSERT_TRUE(selectDevice(inMenu, kPipeWire));
    ASSERT_TRUE(selectDevice(outMenu, kPipeWire));
    output->start();
    input->start();
    ASSERT_EQ(message, "");
    ASSERT_TRUE(waitUntil([&] { return loop.blocks.load() > 20; }, 5));
    const CardCounters before = output->counters();
    loop.armed.store(true);
    const bool done = waitUntil([&] { return loop.done(); }, 20);
    const CardCounters after = output->counters();
    input->stop();
    output->stop();
    ASSERT_TRUE(done) << "nothing came back";
    const int64_t latency = loop.latency(512);
    std::printf("ALSA pipewire push-to-input latency at 48000/512: %lld frames (%.2f ms)\n",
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

// Sound-file mode on the PipeWire device plays the file at true speed.
TEST_F(PipeWireAlsaController, SoundFileModePlaysAtTrueSpeed) {
    testing::TempDir dir;
    const std::string path = dir.file("tone.wav");
    ASSERT_TRUE(testing::writeWav(path, testing::makeTestSignal(48000, 48000 * 12), 2));
    library.setFileChooser([&]() -> std::optional<std::string> { return path; });
    controls.channelMenu.selectTag(2);
    osc->channelChanged(controls.channelMenu);
    ASSERT_EQ(osc->filesw, 1);
    controls.playButton.setOn(true);
    osc->openFile(controls.playButton);
    ASSERT_TRUE(controls.playButton.isOn()) << message();
    ASSERT_TRUE(waitUntil([&] { return osc->soundFile->elapsed() > 0.2f; }, 5));

    // The file's clock against the wall's over 5 s, from a block edge.
    const float start = osc->soundFile->elapsed();
    ASSERT_TRUE(waitUntil([&] { return osc->soundFile->elapsed() != start; }, 1));
    const float e0 = osc->soundFile->elapsed();
    const auto t0 = Clock::now();
    const double rate = cycleRate(5.0);
    const double wall = seconds(t0);
    const double speed = (osc->soundFile->elapsed() - e0) / wall;
    std::printf("ALSA pipewire sound-file mode: %.4f x true speed, %.3f cycles/s\n", speed, rate);
    if (kTimed) {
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
        ASSERT_TRUE(waitUntil([&] { return osc->cycles.load() > 0 && input().counters().blocks > 10; }, 5));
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
        rescan();
        EXPECT_EQ(input().deviceTitle(), kPipeWire);
        EXPECT_EQ(output().deviceTitle(), kPipeWire);
    }
    osc->start();
    EXPECT_EQ(message(), "");
    const uint64_t played = osc->cycles.load();
    EXPECT_TRUE(waitUntil([&] { return osc->cycles.load() > played + 20; }, 5));
    stack.stop();
    const auto began = Clock::now();
    osc->applicationShouldTerminate();
    osc.reset();
    EXPECT_LT(seconds(began), 2.0);
}

// A minute on the PipeWire device at 48000/512, the rate of its graph: the
// cycle keeps the device's pace, and neither the devices nor the output FIFO
// lose a sample. Run alone (ctest), as it times the machine's scheduling too.
TEST_F(PipeWireAlsaController, LongRunAMinuteWithoutXruns) {
    controls.rateMenu.selectTag(1);
    osc->ratechanged(controls.rateMenu);
    ASSERT_EQ(message(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->cycles.load() > 20; }, 5));
    const CardCounters in0 = input().counters(), out0 = output().counters();
    const double rate = cycleRate(60.0);
    const CardCounters in1 = input().counters(), out1 = output().counters();
    const uint64_t inputXruns = in1.overflows - in0.overflows;
    const uint64_t underruns = out1.underruns - out0.underruns, overflows = out1.overflows - out0.overflows;
    std::printf("ALSA pipewire, 60 s at 48000/512: %.3f cycles/s (93.750 expected), %llu input xruns, "
                "%llu output underruns, %llu output overflows\n",
                rate, static_cast<unsigned long long>(inputXruns), static_cast<unsigned long long>(underruns),
                static_cast<unsigned long long>(overflows));
    if (kTimed) {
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
