// An output card's pacing: pushed blocks wait in the FIFO for the device's
// periods behind a slack; underruns (and the slack they grow), overflows only
// for a steady excess or a full FIFO; a silent block handed on once a block
// period.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/output_pacer.h"

namespace scopelab {
namespace {

struct CountedSilence : BlockSink {
    int blocks = 0;
    bool allSilent = true;
    int32_t frames = 0;
    void blockReady(float* const* buffers, int32_t n) override {
        ++blocks;
        frames = n;
        for (int32_t i = 0; i < n; ++i) allSilent = allSilent && buffers[0][i] == 0.0f && buffers[1][i] == 0.0f;
    }
};

// A stereo pacer at one rate, its pushes a ramp that goes on from push to
// push (left 1, 2, 3, ...; right the negative), its periods kept.
class Pacer {
public:
    explicit Pacer(size_t block = 64, double cardRate = 48000, double deviceRate = 48000, OutputSlack slack = {}) {
        EXPECT_TRUE(pacer.prepare(block, cardRate, deviceRate, slack));
    }
    void push(size_t n) {
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) l[i] = next, r[i] = -next, next += 1;
        pacer.push(l.data(), r.data(), n);
    }
    // One period; returns its left channel (the right one is checked to match).
    std::vector<float> pull(size_t frames, bool sourceRunning = true) {
        std::vector<float> l(frames, 99.0f), r(frames, 99.0f);
        float* out[2] = {l.data(), r.data()};
        pacer.period(out, 2, frames, silence, sourceRunning);
        for (size_t i = 0; i < frames; ++i) EXPECT_EQ(r[i], -l[i]) << "frame " << i;
        return l;
    }

    OutputPacer pacer;
    CountedSilence silence;
    float next = 1;
};

struct Step {
    enum { Push, Pull, PushAndPull } what;
    size_t frames;
    int times = 1;
};

struct CountCase {
    const char* name;
    std::vector<Step> steps;
    uint64_t underruns, overflows;
    size_t slack;
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class PacerCounts : public testing::TestWithParam<CountCase> {};

// Blocks of 64 at one rate, pushed on the periods' thread, a slack of one
// block that may grow to three; the FIFO holds twice the bound and three
// blocks, and one piece of 8192 frames.
constexpr OutputSlack kSlack{64, 192, false};

TEST_P(PacerCounts, WaitsForTheSlackCountsEachDrySpellOnceAndDropsOnlyASteadyExcess) {
    const CountCase& c = GetParam();
    Pacer p(64, 48000, 48000, kSlack);
    ASSERT_EQ(p.pacer.slackFrames(), 64u);
    for (const Step& s : c.steps) {
        for (int i = 0; i < s.times; ++i) {
            if (s.what != Step::Pull) p.push(s.frames);
            if (s.what != Step::Push) p.pull(s.frames);
        }
    }
    EXPECT_EQ(p.pacer.underruns(), c.underruns);
    EXPECT_EQ(p.pacer.overflows(), c.overflows);
    EXPECT_EQ(p.pacer.slackFrames(), c.slack);
}

constexpr auto kPush = Step::Push;
constexpr auto kPull = Step::Pull;
constexpr auto kBoth = Step::PushAndPull;
constexpr int kWindow = OutputPacer::kWindowPeriods;

// Pushes and periods once the device plays from the FIFO: a period and the
// slack, and a block more.
#define PLAYING {kPush, 128}, {kBoth, 64, OutputPacer::kSettlePeriods}

INSTANTIATE_TEST_SUITE_P(
    Steps, PacerCounts,
    testing::Values(
        CountCase{"EmptyBeforeAnythingCameIsNoUnderrun", {{kPull, 64}, {kPull, 64}}, 0, 0, 64},
        CountCase{"SilenceUntilThePeriodAndTheSlackWait",
                  {{kPush, 32}, {kPull, 64}, {kPush, 64}, {kPull, 64}, {kPush, 64}, {kPull, 64}}, 0, 0, 64},
        CountCase{"ASteadyRunIsClean", {PLAYING, {kBoth, 64, 3 * kWindow}}, 0, 0, 64},
        CountCase{"ADrySpellIsOneUnderrunAndABlockMoreSlack",
                  {PLAYING, {kPull, 64, 3}, {kPush, 32}, {kPull, 64}}, 1, 0, 128},
        CountCase{"TheSlackGrowsNoFurtherThanItsBound",
                  {PLAYING, {kPull, 64, 3}, {kPush, 192}, {kBoth, 64, OutputPacer::kSettlePeriods}, {kPull, 64, 4},
                   {kPush, 256}, {kBoth, 64, OutputPacer::kSettlePeriods}, {kPull, 64, 5}},
                  3, 0, 192},
        CountCase{"ABurstOfPushesIsKept", {PLAYING, {kPush, 64 * 5}, {kPull, 64, 6}}, 0, 0, 64},
        CountCase{"AnExcessShorterThanAWindowIsKept", {PLAYING, {kPush, 64 * 6}, {kBoth, 64, kWindow - 1}}, 0, 0, 64},
        CountCase{"AnExcessForAWholeWindowIsOneOverflow", {PLAYING, {kPush, 64 * 6}, {kBoth, 64, 2 * kWindow}}, 0, 1,
                  64},
        CountCase{"WhatDoesNotFitTheFifoIsOneOverflow", {{kPush, 2 * (192 + 3 * 64) + 8192 + 1}}, 0, 1, 64}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// A steady run plays each frame a period and the slack after it was pushed;
// a dry period plays silence, and once the fill has settled again every
// frame plays one block later: the slack grew by one.
TEST(OutputPacer, AnUnderrunSettlesOnTheLargerSlack) {
    Pacer p(64, 48000, 48000, kSlack);
    auto steady = [&](int periods) {
        std::vector<float> out;
        for (int i = 0; i < periods; ++i) {
            p.push(64);
            out = p.pull(64);
        }
        return out;
    };
    p.push(64);
    std::vector<float> out = steady(10);
    // The period's frames and the slack waited before the period: 128 frames.
    EXPECT_EQ(out.front(), p.next - 128);
    EXPECT_EQ(out.back(), p.next - 65);

    out = p.pull(64);
    out = p.pull(64);  // dry
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p.pacer.underruns(), 1u);
    EXPECT_EQ(p.pacer.slackFrames(), 128u);

    p.push(64 * 3);
    steady(OutputPacer::kSettlePeriods);
    out = steady(10);
    EXPECT_EQ(out.front(), p.next - 192);
    EXPECT_EQ(p.pacer.underruns(), 1u);
    EXPECT_EQ(p.pacer.overflows(), 0u);
}

// The pushes' source stops while the device plays on (the input card that
// drives the cycle stopped first): what the FIFO still holds plays, and the
// dry period after it is no late cycle: no underrun, the slack as it was,
// a device underflow meanwhile not counted either. Pushes that come again
// play from a first fill, as at the start. A dry period while the source
// runs counts both and grows the slack.
TEST(OutputPacer, NothingPushedAfterTheSourceStoppedIsNoDropout) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "source running" : "source stopped");
        Pacer p(64, 48000, 48000, kSlack);
        p.push(64);
        p.push(64);
        EXPECT_EQ(p.pull(64).front(), 1.0f);
        EXPECT_EQ(p.pull(64, running).back(), 128.0f);
        const std::vector<float> dry = p.pull(64, running);
        EXPECT_TRUE(std::all_of(dry.begin(), dry.end(), [](float v) { return v == 0.0f; }));
        p.pacer.deviceUnderflow();
        EXPECT_EQ(p.pacer.underruns(), running ? 2u : 0u);
        EXPECT_EQ(p.pacer.slackFrames(), running ? 128u : 64u);
        EXPECT_EQ(p.pacer.latencyFrames(), -1);
        if (running) continue;

        p.push(64);
        EXPECT_EQ(p.pull(64).front(), 0.0f);  // the period and the slack are not there yet
        p.push(64);
        EXPECT_EQ(p.pull(64).front(), 129.0f);
        EXPECT_EQ(p.pacer.latencyFrames(), 128);
        EXPECT_EQ(p.pacer.underruns(), 0u);
    }
}

// Pushed on the periods' thread (a JACK stream), blocks pushed before the
// stream's first period (it joined a cycle already running) are no latency
// to keep: every frame plays a period after it was pushed, as it would have
// had the stream been there from the start. With periods of two blocks, or
// of half a block, what a push legitimately holds past its period stays.
TEST(OutputPacer, BlocksPushedBeforeTheFirstPeriodAddNoLatency) {
    struct Case {
        size_t period;
        int early;  // blocks pushed before the first period
    };
    for (const Case c : {Case{64, 0}, Case{64, 3}, Case{128, 4}, Case{32, 2}}) {
        Pacer p(64, 48000, 48000, OutputSlack{0, 128, false});
        for (int i = 0; i < c.early; ++i) p.push(64);
        std::vector<float> out;
        size_t pushed = 0;
        for (size_t i = 0; i < 40; ++i) {
            // The blocks a period needs come just before it, in the same callback.
            for (; pushed < (i + 1) * c.period; pushed += 64) p.push(64);
            out = p.pull(c.period);
        }
        const size_t held = p.pacer.waitingFrames();
        EXPECT_EQ(out.back() + 1 + static_cast<float>(held), p.next) << "period " << c.period << ", early " << c.early;
        EXPECT_LT(held, 64u) << "period " << c.period << ", early " << c.early;
        EXPECT_EQ(p.pacer.underruns(), 0u) << "period " << c.period << ", early " << c.early;
    }
}

// Pushed from another thread, the first fill waits for a block more than the
// period and the slack, and may start up to a push above it; a window in
// which the pushes always came before the periods holds one block more
// again. None of that is an excess to drop.
TEST(OutputPacer, TheCallbacksOrderIsNoExcess) {
    Pacer p(64, 48000, 48000, OutputSlack{64, 192, true});
    p.push(191);
    p.pull(64);  // 191 of 192: silence
    p.push(64);
    p.push(64);  // the fill starts at 319, the largest it can
    for (int i = 0; i < 2 * OutputPacer::kWindowPeriods; ++i) {
        p.pull(64);
        p.push(64);
    }
    EXPECT_EQ(p.pacer.overflows(), 0u);
    EXPECT_EQ(p.pacer.underruns(), 0u);
    // One block more for a whole window is.
    p.push(64);
    for (int i = 0; i < 2 * OutputPacer::kWindowPeriods; ++i) {
        p.pull(64);
        p.push(64);
    }
    EXPECT_EQ(p.pacer.overflows(), 1u);
}

// Periods of two blocks, pushed two blocks at a time from another thread:
// the first fill waits for a whole push more, so after a change of the
// callbacks' order (two periods between two pushes) the slack is still
// there before every period; a margin of one block would have lost it.
TEST(OutputPacer, PushesOfSeveralBlocksKeepTheSlackInEitherOrder) {
    for (const size_t pushFrames : {size_t{0}, size_t{128}}) {
        Pacer p(64, 48000, 48000, OutputSlack{64, 64, true, pushFrames});
        // The pushes first for a while, then the periods first for good.
        for (int i = 0; i < 8; ++i) {
            p.push(128);
            p.pull(128);
        }
        size_t lowest = SIZE_MAX;
        for (int i = 0; i < 2 * OutputPacer::kWindowPeriods; ++i) {
            lowest = std::min(lowest, p.pacer.waitingFrames());
            p.pull(128);
            p.push(128);
        }
        EXPECT_EQ(lowest >= 128 + 64, pushFrames == 128) << "push of " << pushFrames << ": lowest fill " << lowest;
        EXPECT_EQ(p.pacer.underruns(), 0u) << "push of " << pushFrames;
        EXPECT_EQ(p.pacer.overflows(), 0u) << "push of " << pushFrames;
    }
}

// A sound server wakes the pushing client and the device's client in the
// same cycle, in either order. Whichever comes first, and after an underrun
// as at the start, a block is played the same number of cycles after its
// push, and the pacer states that latency.
int64_t fakeNanoseconds = 0;
int64_t fakeClock() { return fakeNanoseconds; }

TEST(OutputPacer, TheLatencyIsTheSameWhicheverCallbackOfACycleComesFirst) {
    constexpr size_t kBlock = 64;
    constexpr int64_t kCycle = 1333333;  // 64 frames at 48000 Hz
    struct Played {
        int64_t cycles = -1;  // from the push of value `mark` to its play
        int64_t latency = -1;
    };
    auto run = [&](bool pushFirst, bool underrun) {
        Pacer p(kBlock, 48000, 48000, OutputSlack{64, 256, true});
        p.pacer.setClock(&fakeClock);
        Played played;
        const float mark = 1 + 60 * kBlock;  // the first value of the block pushed in cycle 60
        for (int64_t cycle = 0; cycle < 100; ++cycle) {
            const bool pushes = !(underrun && cycle >= 20 && cycle < 26);  // six late cycles
            auto push = [&] {
                if (pushes) p.push(kBlock);
                if (!pushes) p.next += kBlock;  // what the late cycles pushed is gone
            };
            fakeNanoseconds = cycle * kCycle;
            if (pushFirst) push();
            fakeNanoseconds += 20000;
            const std::vector<float> out = p.pull(kBlock);
            if (std::find(out.begin(), out.end(), mark) != out.end()) played.cycles = cycle - 60;
            fakeNanoseconds += 20000;
            if (!pushFirst) push();
        }
        played.latency = p.pacer.latencyFrames();
        EXPECT_EQ(p.pacer.underruns(), underrun ? 1u : 0u);
        return played;
    };
    for (const bool underrun : {false, true}) {
        const Played a = run(true, underrun), b = run(false, underrun);
        EXPECT_GE(a.cycles, 1) << "underrun " << underrun;
        EXPECT_EQ(a.cycles, b.cycles) << "underrun " << underrun;
        EXPECT_GE(a.latency, 0) << "underrun " << underrun;
        EXPECT_EQ(a.latency, b.latency) << "underrun " << underrun;
    }
    fakeNanoseconds = 0;
}

TEST(OutputPacer, AOneChannelDeviceGetsTheLeftChannel) {
    Pacer p(64);
    for (int i = 0; i < OutputPacer::kSettlePeriods; ++i) {
        p.push(64);
        p.pull(64);
    }
    p.next = 1;
    p.push(64);
    std::vector<float> mono(64, 99.0f);
    float* out[1] = {mono.data()};
    p.pacer.period(out, 1, 64, p.silence);
    EXPECT_EQ(mono.front(), 1.0f);
    EXPECT_EQ(mono.back(), 64.0f);
    EXPECT_EQ(p.pacer.underruns(), 0u);
}

TEST(OutputPacer, TheDevicesOwnUnderflowCountsOnceFed) {
    Pacer p;
    p.pacer.deviceUnderflow();
    EXPECT_EQ(p.pacer.underruns(), 0u);
    for (int i = 0; i <= OutputPacer::kSettlePeriods; ++i) {
        p.push(64);
        p.pull(64);
    }
    p.pacer.deviceUnderflow();
    EXPECT_EQ(p.pacer.underruns(), 1u);
}

struct TickCase {
    const char* name;
    double cardRate, deviceRate;
    size_t period;
    int periods, blocks;
    friend void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }
};

class PacerTicks : public testing::TestWithParam<TickCase> {};

TEST_P(PacerTicks, HandsOnASilentBlockForEveryBlockPeriodAtTheCardsRate) {
    const TickCase& c = GetParam();
    Pacer p(64, c.cardRate, c.deviceRate);
    for (int i = 0; i < c.periods; ++i) p.pull(c.period);
    EXPECT_EQ(p.silence.blocks, c.blocks);
    EXPECT_TRUE(p.silence.allSilent);
    if (c.blocks > 0) {
        EXPECT_EQ(p.silence.frames, 64);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Periods, PacerTicks,
    testing::Values(TickCase{"PeriodIsTheBlock", 48000, 48000, 64, 10, 10},
                    TickCase{"HalfPeriods", 48000, 48000, 32, 10, 5},
                    TickCase{"OddPeriodsCarryTheRest", 48000, 48000, 100, 10, 15},
                    TickCase{"LongPeriodManyBlocks", 48000, 48000, 1024, 1, 16},
                    TickCase{"DeviceAtHalfTheCardsRate", 96000, 48000, 32, 10, 10},
                    TickCase{"DeviceAtTwiceTheCardsRate", 48000, 96000, 64, 10, 5}),
    [](const testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

TEST(OutputPacer, ADeviceAtAnotherRateGetsConvertedFramesAndBlocksAtItsRate) {
    Pacer p(512, 96000, 48000);
    EXPECT_TRUE(p.pacer.resampling());
    EXPECT_EQ(p.pacer.deviceBlockFrames(), 256u);
    EXPECT_EQ(p.pacer.fifoCapacity(), 8 * 256u + 8192u);
    std::vector<float> l(512, 0.25f), r(512, -0.25f);
    // A block at 96 kHz is 256 frames at 48 kHz, played as they came.
    std::vector<float> outL(256), outR(256);
    float* out[2] = {outL.data(), outR.data()};
    for (int i = 0; i <= OutputPacer::kSettlePeriods + 2; ++i) {
        p.pacer.push(l.data(), r.data(), 512);
        p.pacer.period(out, 2, 256, p.silence);
    }
    EXPECT_EQ(p.pacer.overflows(), 0u);
    EXPECT_EQ(p.pacer.underruns(), 0u);
    EXPECT_NEAR(outL[128], 0.25f, 1e-3);
    EXPECT_NEAR(outR[128], -0.25f, 1e-3);
}

// The pushing thread and the stream's thread at once: frames come out in the
// order they went in (only ever the oldest dropped), silence where none were.
TEST(OutputPacer, PushingAndPlayingThreadsKeepTheOrder) {
    OutputPacer pacer;
    ASSERT_TRUE(pacer.prepare(64, 48000, 48000));
    constexpr int kBlocks = 4000;
    std::atomic<bool> done{false};
    std::thread pusher([&] {
        float l[64], r[64];
        float next = 1;
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < 64; ++i) l[i] = next, r[i] = -next, next += 1;
            pacer.push(l, r, 64);
            std::this_thread::yield();
        }
        done.store(true);
    });
    CountedSilence silence;
    float last = 0;
    uint64_t played = 0;
    std::vector<float> l(48), r(48);
    float* out[2] = {l.data(), r.data()};
    while (!done.load() || played == 0) {
        pacer.period(out, 2, 48, silence);
        for (size_t i = 0; i < 48; ++i) {
            ASSERT_EQ(r[i], -l[i]);
            if (l[i] == 0.0f) continue;
            ASSERT_GT(l[i], last);
            last = l[i];
            ++played;
        }
        (void)pacer.underruns();
        (void)pacer.overflows();
        std::this_thread::yield();
    }
    pusher.join();
    EXPECT_GT(played, 0u);
    EXPECT_LE(last, 64.0f * kBlocks);
}

}  // namespace
}  // namespace scopelab
