// PortAudio cards on a real JACK server (dummy backend), started per test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/device_soundcard.h"
#include "audio/device_choice.h"
#include "audio/portaudio_library.h"
#include "tests/support/block_rate.h"
#include "tests/support/card_controller.h"
#include "tests/support/jack_server.h"
#include "tests/support/looped_cards.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JackServer;
using testing::LengthDisplay;
using testing::SineLoop;
using testing::waitUntil;

// Instrumented for ThreadSanitizer the cycle may fall behind the server, so
// block rates are checked only in the plain build (races are what TSan is for).
#if defined(__SANITIZE_THREAD__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

// Selects the menu's JACK device; false when there is none.
bool chooseJack(PopupControl& menu) { return selectDevice(menu, "JACK"); }

// Counts blocks and their lengths.
class BlockCounter : public AFSoundcardDelegate {
public:
    void inputReceivedFromSoundcard(AFSoundcard*, float* const*, int32_t count, int32_t samples) override {
        if (count != 2 || samples != expected) wrong.fetch_add(1);
        blocks.fetch_add(1);
    }
    int32_t expected = 0;
    std::atomic<int> blocks{0}, wrong{0};
};

struct CardCase {
    int serverRate, serverPeriod;
    float cardRate;
    int32_t block;
};

class JackCards : public ::testing::TestWithParam<CardCase> {};

TEST_P(JackCards, OpenStartDeliverExactBlocksStop) {
    const CardCase c = GetParam();
    JackServer server(c.serverRate, c.serverPeriod);
    ASSERT_TRUE(server.ready());
    PortAudioLibrary library;
    std::vector<std::string> messages;
    library.setMessageHandler([&](const std::string& m) { messages.push_back(m); });
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    PopupControl menu;
    BlockCounter counter;
    counter.expected = c.block;
    input->setResamplingRate(c.cardRate);
    input->setBufferLength(c.block);
    input->setManagedDeviceMenu(&menu);
    input->setDelegate(&counter);
    // The system default comes first, the loopback device and the rescan last.
    ASSERT_GE(menu.items().size(), 3u);
    EXPECT_EQ(menu.items().front().title, PortAudioLibrary::kDefaultTitle);
    EXPECT_EQ(menu.items()[menu.items().size() - 2].title, PortAudioLibrary::kLoopbackTitle);
    ASSERT_TRUE(chooseJack(menu));

    input->start();
    ASSERT_TRUE(messages.empty()) << messages.front();
    auto* card = static_cast<DeviceSoundcard*>(input.get());
    EXPECT_EQ(card->deviceRate(), c.serverRate);
    EXPECT_EQ(card->resampling(), c.cardRate != c.serverRate);
    const auto ports = server.ports();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:in_0"), ports.end());
    EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:in_1"), ports.end());

    ASSERT_TRUE(waitUntil([&] { return counter.blocks.load() >= 2; }, 5));
    const auto began = Clock::now();
    const int first = counter.blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int got = counter.blocks.load() - first;
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    // The card cannot lengthen a server's period, so one shorter than the
    // default safety level's 10 ms is told rather than kept quiet.
    const double serverPeriod = static_cast<double>(c.serverPeriod) / c.serverRate;
    EXPECT_NEAR(card->counters().shortServerPeriodSeconds, serverPeriod < 0.010 ? serverPeriod : 0.0, 1e-9);
    input->stop();
    EXPECT_EQ(card->counters().shortServerPeriodSeconds, 0.0);  // a closed stream runs no period
    const int atStop = counter.blocks.load();

    // Blocks of exactly `samples` at the card's rate, in real time.
    EXPECT_EQ(counter.wrong.load(), 0);
    const double expected = wall * c.cardRate / c.block;
    if (kTimed) {
        EXPECT_NEAR(got, expected, 0.15 * expected + 3);
    }
    EXPECT_GT(got, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.blocks.load(), atStop);
}

INSTANTIATE_TEST_SUITE_P(Server, JackCards,
                         ::testing::Values(CardCase{48000, 512, 48000.0f, 512},
                                           CardCase{48000, 256, 48000.0f, 1024},   // blocks gathered from periods
                                           CardCase{48000, 1024, 48000.0f, 512},   // two blocks a period
                                           CardCase{48000, 512, 96000.0f, 512}),   // resampled in the card
                         [](const auto& info) {
                             const CardCase& c = info.param;
                             return "server" + std::to_string(c.serverRate) + "p" + std::to_string(c.serverPeriod) +
                                    "_card" + std::to_string(static_cast<int>(c.cardRate)) + "b" +
                                    std::to_string(c.block);
                         });


struct LoopCase {
    int serverRate, period;
    float cardRate;
    int32_t block;
};

class JackLoopback : public ::testing::TestWithParam<LoopCase> {};

// The card's ports wired output to input form a real loopback: the sine the
// output plays arrives at the input, and the push-to-input latency is reported.
TEST_P(JackLoopback, SineArrivesAtTheInput) {
    const LoopCase c = GetParam();
    JackServer server(c.serverRate, c.period);
    ASSERT_TRUE(server.ready());
    testing::LoopedCards cards(c.cardRate, c.block);
    SineLoop& loop = cards.loop;
    ASSERT_TRUE(cards.choose("JACK", "JACK"));
    cards.start();
    ASSERT_EQ(cards.message, "");
    // Only the loop: no connection to the server's own ports.
    for (const char* port : {"in_0", "in_1"}) {
        for (const char* capture : {"system:capture_1", "system:capture_2"}) {
            std::system(("jack_disconnect " + std::string(capture) + " scopelab:" + port + " >/dev/null 2>&1").c_str());
        }
    }
    ASSERT_TRUE(server.connect("scopelab:out_0", "scopelab:in_0"));
    ASSERT_TRUE(server.connect("scopelab:out_1", "scopelab:in_1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const CardCounters before = cards.output->counters();
    loop.armed.store(true);
    const bool arrived = waitUntil([&] { return loop.arrival.load() >= 0 && loop.blocks.load() > loop.onset.load() + 440; }, 20);
    const CardCounters after = cards.output->counters();
    cards.input->stop();
    cards.output->stop();
    ASSERT_TRUE(arrived);
    ASSERT_GE(loop.arrival.load(), 0) << "nothing came back";

    const int64_t latency = loop.arrival.load() - static_cast<int64_t>(loop.onset.load()) * c.block;
    std::printf("push-to-input latency at %g/%d on a %d/%d server: %lld samples (%.2f ms)\n", c.cardRate, c.block,
                c.serverRate, c.period, static_cast<long long>(latency), 1000.0 * latency / c.cardRate);
    ::testing::Test::RecordProperty("latency_samples", static_cast<int>(latency));
    EXPECT_GE(latency, 0);
    if (!kTimed) return;
    // The server's own period (the loop goes through its graph) plus at most a
    // block waiting in the FIFO, plus the converters' delay when resampling.
    const double period = static_cast<double>(c.period) * c.cardRate / c.serverRate;
    const double converters = c.cardRate != c.serverRate ? 1024.0 : 0.0;
    EXPECT_LE(latency, period + c.block + converters);
    // The sine itself: its level and its frequency.
    const double rms = std::sqrt(loop.energy / static_cast<double>(loop.measured));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
    const double hertz = 0.5 * static_cast<double>(loop.crossings) * c.cardRate / static_cast<double>(loop.measured);
    EXPECT_NEAR(hertz, SineLoop::kHertz, 5.0);
    EXPECT_EQ(after.underruns - before.underruns, 0u);
    EXPECT_EQ(after.overflows - before.overflows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Server, JackLoopback,
                         ::testing::Values(LoopCase{96000, 512, 96000.0f, 512},
                                           LoopCase{48000, 512, 96000.0f, 512}),
                         [](const auto& info) {
                             const LoopCase& c = info.param;
                             return "server" + std::to_string(c.serverRate) + "_card" +
                                    std::to_string(static_cast<int>(c.cardRate));
                         });


struct JackController : testing::CardController<JackServer> {
    JackController() : CardController(48000, 512) {}
    LengthDisplay display;

    void SetUp() override {
        ASSERT_TRUE(server.ready());
        ASSERT_NO_FATAL_FAILURE(launch("JACK", "JACK", &display));
    }
    // Cycles run during `seconds` of wall time.
    double cyclesPerSecond(double seconds) {
        const uint64_t c0 = osc->counters().cycles.load();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const uint64_t c1 = osc->counters().cycles.load();
        return static_cast<double>(c1 - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

TEST_F(JackController, RateAndBlockChangesReopenAndRestartBothCards) {
    osc->start();
    EXPECT_EQ(message(), "");
    const double resampled = cyclesPerSecond(0.5);  // 96000 on a 48000 server
    if (kTimed) {
        EXPECT_NEAR(resampled, 96000.0 / 512, 20);
    }
    EXPECT_GT(resampled, 0);
    osc->stop();
    const uint64_t stopped = osc->counters().cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(osc->counters().cycles.load(), stopped);

    // Changes while stopped leave both cards newly made and running, on the
    // device the menus chose.
    struct Change { bool rate; int32_t tag; int32_t smplrate, samples; } changes[] = {
        {true, 1, 48000, 512}, {false, 2, 48000, 1024}, {false, 7, 48000, 1024}, {true, 3, 192000, 1024}};
    for (const Change& c : changes) {
        // The old card ran for half a second; a new one has just started
        // counting (its address alone says nothing: the allocator may give
        // it the old card's).
        const uint64_t oldBlocks = osc->cards().input()->counters().blocks;
        ASSERT_GT(oldBlocks, 10u);
        PopupControl& menu = c.rate ? controls.rateMenu : controls.sizeMenu;
        menu.selectTag(c.tag);
        if (c.rate) osc->ratechanged(menu); else osc->sizechanged(menu);
        EXPECT_LT(osc->cards().input()->counters().blocks, oldBlocks);
        EXPECT_EQ(message(), "");
        auto* input = static_cast<DeviceSoundcard*>(osc->cards().input());
        auto* output = static_cast<DeviceSoundcard*>(osc->cards().output());
        EXPECT_TRUE(input->running());
        EXPECT_TRUE(output->running());
        EXPECT_EQ(input->deviceTitle().rfind("JACK", 0), 0u);
        const double rate = cyclesPerSecond(0.5);
        if (kTimed) {
            EXPECT_NEAR(rate, static_cast<double>(c.smplrate) / c.samples, 0.15 * c.smplrate / c.samples + 3);
        }
        EXPECT_GT(rate, 0);
        EXPECT_EQ(display.length.load(), c.samples);
    }
}

// The cards stop input first, and choosing another input device restarts the
// input card alone: meanwhile the output card plays on with nothing pushed,
// for as long as the input's stream takes to close (on a busy machine, more
// than a period). That is the cycle's stop, not a late cycle: no underrun
// is counted and the slack stays, whether the input stops right after the
// cards' start (before the output's first periods: a rate change, then a
// stop) or while both play. Once the input runs again the output plays from
// a first fill again, as at its start.
TEST_F(JackController, AnOutputPlayingOnAfterItsInputStoppedCountsNoUnderrun) {
    for (const bool playing : {false, true, true}) {
        osc->start();  // both cards at first, then the input card alone
        auto* output = static_cast<DeviceSoundcard*>(osc->cards().output());
        if (playing) {
            ASSERT_TRUE(waitUntil([&] { return output->counters().latency.known; }, 5));  // from its FIFO
        }
        osc->cards().input()->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nine periods with nothing pushed
        EXPECT_FALSE(output->counters().latency.known);
    }
    osc->cards().input()->start();
    auto* output = static_cast<DeviceSoundcard*>(osc->cards().output());
    const uint64_t pushed = output->counters().blocks;
    EXPECT_TRUE(waitUntil(
        [&] { return output->counters().latency.known && output->counters().blocks > pushed + 20; }, 5));
    const CardCounters c = output->counters();
    EXPECT_EQ(c.underruns, 0u);
    EXPECT_EQ(c.overflows, 0u);
    EXPECT_EQ(c.slackSeconds, 0.0);
}

// Example 1's measurement through the server's graph, out_0 wired to in_0:
// a loop of whole samples, so the precise detector reads it uncalibrated at
// 0 dB with the phase of a whole number of samples, and calibrated flat, to
// the limit of float samples. A dropout on the way is never hidden: the
// points it touched are flagged, or the reference is said not to apply.
TEST_F(JackController, MeasuresTheServersLoopToTheLimitOfItsSamples) {
    controls.rateMenu.selectTag(1);  // 48000 Hz, the server's own rate
    osc->ratechanged(controls.rateMenu);
    controls.list.setString("Lo_I=tg(20,2)\nLo_Q=tg(20,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n"
                            "Lch=gain(Lo_I,1)\ndummy=ave(Det_I,2)\ndummy=ave(Det_Q,1)\nfresp(0.1,0)\n");
    osc->read();
    ASSERT_EQ(controls.errtext.stringValue(), "");
    ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 5; }, 5));
    ASSERT_TRUE(server.connect("scopelab:out_0", "scopelab:in_0"));
    auto dropouts = [&] {
        const CardCounters in = osc->cards().input()->counters(), out = osc->cards().output()->counters();
        return in.overflows + out.underruns + out.overflows;
    };
    // A complete sweep that began after `after` sweeps had completed.
    auto sweepAfter = [&](uint64_t after) {
        PreciseResponse r;
        EXPECT_TRUE(waitUntil(
            [&] {
                const PreciseSweep& sweep = osc->preciseDetector().latest();
                if (sweep.sequence < after + 2) return false;
                r = preciseResponse(sweep, osc->calibrationOn(), osc->preciseReference());
                return true;
            },
            30));
        return r;
    };
    const uint64_t before = dropouts();
    const PreciseResponse raw = sweepAfter(0);
    const bool clean = dropouts() == before;
    std::printf("loop delay through the server: %.3f samples, %zu points, %zu flagged, %llu dropouts\n",
                raw.loopDelay, raw.rows.size(), raw.flagged.size(),
                static_cast<unsigned long long>(dropouts() - before));
    ASSERT_GE(raw.loopDelay, 512.0);
    if (clean) {
        EXPECT_TRUE(raw.flagged.empty()) << raw.flaggedText();
        EXPECT_NEAR(raw.loopDelay, std::round(raw.loopDelay), 0.01);
    }
    for (const PreciseRow& row : raw.rows) {
        EXPECT_NEAR(row.db, 0.0, 1e-3) << row.hz;
        const double phase = -360.0 * row.hz * std::round(raw.loopDelay) / 48000.0;
        EXPECT_NEAR(std::remainder(row.degrees - phase, 360.0), 0.0, 1e-2) << row.hz;
    }

    osc->cal();
    const uint64_t calibratedFrom = dropouts();
    const PreciseResponse calibrated = sweepAfter(osc->preciseReference() ? osc->preciseReference()->sequence : 0);
    if (dropouts() == calibratedFrom && clean) {
        EXPECT_EQ(calibrated.calibration, PreciseCalibration::kApplied) << calibrated.calibrationText();
        EXPECT_EQ(calibrated.rows.size(), 20u);
    } else {
        // A dropout moved the loop: the reference no longer applies, and says so.
        EXPECT_NE(calibrated.calibration, PreciseCalibration::kApplied);
    }
    if (calibrated.calibration == PreciseCalibration::kApplied) {
        for (const PreciseRow& row : calibrated.rows) {
            EXPECT_NEAR(row.db, 0.0, 1e-3) << row.hz;
            EXPECT_NEAR(row.degrees, 0.0, 1e-2) << row.hz;
        }
    }
}

// The server goes away under running cards: stopping does not hang, the
// message line names the device, a new start says why it cannot run, and
// termination does not abort.
TEST_F(JackController, VanishedServerIsNamedAndNothingHangs) {
    osc->start();
    ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 5; }, 5));
    server.stop();
    const auto began = Clock::now();
    osc->stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 2.0);
    EXPECT_NE(message().find("device \"JACK Audio Connection Kit: system\": stopped, the device is no longer available."),
              std::string::npos)
        << controls.errtext.stringValue();
    const uint64_t after = osc->counters().cycles.load();
    osc->start();
    EXPECT_NE(message().find("the JACK server is not running."), std::string::npos) << controls.errtext.stringValue();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(osc->counters().cycles.load(), after);
}

// The server goes away under running cards (killed, or stopped): the message
// line names the device at once, before anyone presses stop. Once the server
// is back, the user's start action runs both cards again on it, whether or
// not stop was pressed in between, and termination does not hang.
TEST_F(JackController, AServerThatGoesAwayAndComesBackRunsAgainOnStart) {
    for (const bool killed : {true, false}) {
        const bool stopFirst = killed;
        SCOPED_TRACE(killed ? "killed, stop pressed" : "stopped, no stop pressed");
        osc->start();
        ASSERT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > 5; }, 5));
        if (killed) {
            server.kill();
        } else {
            server.stop();
        }
        // Both cards say so from the server's one notice, in the order they
        // started: the output card's message comes last. A message line
        // cleared before it came would show it later.
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string m = message();
                return m.rfind("Output device", 0) == 0 && m.find("no longer available") != std::string::npos;
            },
            2))
            << controls.errtext.stringValue();
        if (stopFirst) osc->stop();
        controls.errtext.setStringValue("");

        ASSERT_TRUE(server.start());
        const uint64_t before = osc->counters().cycles.load();
        osc->start();
        EXPECT_EQ(message(), "");
        EXPECT_TRUE(waitUntil([&] { return osc->counters().cycles.load() > before + 20; }, 5));
        auto* input = static_cast<DeviceSoundcard*>(osc->cards().input());
        auto* output = static_cast<DeviceSoundcard*>(osc->cards().output());
        EXPECT_TRUE(input->running());
        EXPECT_TRUE(output->running());
        const uint64_t played = output->counters().blocks;
        EXPECT_TRUE(waitUntil([&] { return output->counters().blocks > played + 10; }, 5));
        const auto ports = server.ports();
        EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:in_0"), ports.end());
        EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:out_0"), ports.end());
    }
    quitPromptly();
}

// Plays a generated file in sound-file mode: at true speed, the bar first moving
// on the 52nd block, and play-off closing the file and stopping the output card.
TEST_F(JackController, SoundFileModePlaysAtTrueSpeed) {
    testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(playGeneratedFile(dir, 3, 1));
    EXPECT_FLOAT_EQ(osc->fileDuration(), 3.0f);

    // The first bar value tells on which block it moved: 51 blocks played.
    double first = 0;
    ASSERT_TRUE(waitUntil([&] { return (first = controls.progress.doubleValue()) > 0; }, 5));
    EXPECT_NEAR(first * 3.0 * 96000 / 512, 51.0, 1e-3);
    const double playing = cyclesPerSecond(1.0);
    if (kTimed) {
        EXPECT_NEAR(playing, 96000.0 / 512, 15);
    }
    EXPECT_GT(playing, 0);
    auto* output = static_cast<DeviceSoundcard*>(osc->cards().output());
    EXPECT_TRUE(output->running());

    // A second switch while playing: that card goes on running, and the new
    // one plays the file again alongside it on the same server.
    controls.channelMenu.selectTag(2);
    osc->channelChanged(controls.channelMenu);
    EXPECT_TRUE(output->running());
    controls.playButton.setOn(true);
    osc->openFile(controls.playButton);
    ASSERT_TRUE(controls.playButton.isOn()) << message();
    EXPECT_EQ(message(), "");
    const double again = cyclesPerSecond(0.5);
    if (kTimed) {
        EXPECT_NEAR(again, 96000.0 / 512, 20);
    }
    EXPECT_GT(again, 0);
    output = static_cast<DeviceSoundcard*>(osc->cards().output());

    controls.playButton.setOn(false);
    osc->openFile(controls.playButton);
    EXPECT_FALSE(output->running());
    EXPECT_EQ(osc->cards().soundFile()->duration(), 0.0f);  // closed
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    const uint64_t after = osc->counters().cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(osc->counters().cycles.load(), after);
}


// An input card of a fresh library at 48000/512 serving a menu of its own,
// counting the blocks it delivers. The card is declared last, so it goes
// first: its destructor still talks to the menu.
struct MenuInputCard {
    MenuInputCard() {
        counter.expected = 512;
        input->setResamplingRate(48000.0f);
        input->setBufferLength(512);
        input->setManagedDeviceMenu(&menu);
        input->setDelegate(&counter);
    }
    PortAudioLibrary library;
    PopupControl menu;
    BlockCounter counter;
    std::unique_ptr<AFManager> manager = library.createManager();
    std::unique_ptr<AFSoundcard> input = manager->newInputSoundcard();
};

// A server started after scopelab is found by "Rescan devices", and its
// device then runs.
TEST(JackRescan, AServerStartedLaterIsFoundByRescan) {
    JackServer server(48000, 512);
    server.stop();
    MenuInputCard card;
    auto& input = card.input;
    PopupControl& menu = card.menu;
    BlockCounter& counter = card.counter;
    EXPECT_FALSE(chooseJack(menu));

    ASSERT_TRUE(server.start());
    menu.selectTag(PortAudioLibrary::kRescanTag);
    ASSERT_TRUE(chooseJack(menu));
    input->start();
    EXPECT_TRUE(waitUntil([&] { return counter.blocks.load() >= 10; }, 5));
    EXPECT_EQ(counter.wrong.load(), 0);
    input->stop();
}

// The loopback entry of the device menu runs the built-in loopback device
// inside the card, with or without any sound card on the host.
TEST(PortAudioMenu, LoopbackEntryRunsTheBuiltInDevice) {
    MenuInputCard card;
    auto& input = card.input;
    PopupControl& menu = card.menu;
    BlockCounter& counter = card.counter;
    const auto& items = menu.items();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.back().tag, PortAudioLibrary::kRescanTag);
    menu.selectTag(items[items.size() - 2].tag);
    EXPECT_EQ(static_cast<DeviceSoundcard*>(input.get())->deviceTitle(), PortAudioLibrary::kLoopbackTitle);
    input->start();
    ASSERT_TRUE(waitUntil([&] { return counter.blocks.load() >= 10; }, 5));
    input->stop();
    EXPECT_EQ(counter.wrong.load(), 0);

    // A rescan finds the devices anew and keeps the choice.
    const size_t entries = menu.items().size();
    menu.selectTag(PortAudioLibrary::kRescanTag);
    EXPECT_EQ(menu.items().size(), entries);
    EXPECT_EQ(menu.selectedTag(), menu.items()[entries - 2].tag);
    EXPECT_EQ(static_cast<DeviceSoundcard*>(input.get())->deviceTitle(), PortAudioLibrary::kLoopbackTitle);
}


// A short run at the longest blocks and the highest rate: the FIFO between the
// cycle and the output stream neither starves nor overflows.
TEST(JackRun, NoFifoXrunsAt192000With2048) {
    JackServer server(192000, 2048);
    ASSERT_TRUE(server.ready());
    PortAudioLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();
    ASSERT_TRUE(chooseJack(controls.popup));
    ASSERT_TRUE(chooseJack(controls.deviceMenu));
    controls.rateMenu.selectTag(3);
    osc.ratechanged(controls.rateMenu);
    controls.sizeMenu.selectTag(3);
    osc.sizechanged(controls.sizeMenu);
    ASSERT_TRUE(waitUntil([&] { return osc.counters().cycles.load() > 10; }, 5));
    const CardCounters before = osc.cards().output()->counters();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const CardCounters after = osc.cards().output()->counters();
    if (kTimed) {
        EXPECT_NEAR(static_cast<double>(after.blocks - before.blocks), 3.0 * 192000 / 2048, 15);
    }
    EXPECT_GT(after.blocks, before.blocks);
    if (kTimed) {
        EXPECT_EQ(after.underruns - before.underruns, 0u);
        EXPECT_EQ(after.overflows - before.overflows, 0u);
    }
    osc.applicationShouldTerminate();
}

}  // namespace
}  // namespace scopelab
