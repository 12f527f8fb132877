// An output card's pacing: pushed blocks wait in the FIFO for the device's
// periods behind a slack; underruns (and the slack they grow), overflows only
// for a steady excess or a full FIFO; a silent block handed on once a block
// period.

#include <gtest/gtest.h>

#include <atomic>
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
    std::vector<float> pull(size_t frames) {
        std::vector<float> l(frames, 99.0f), r(frames, 99.0f);
        float* out[2] = {l.data(), r.data()};
        pacer.period(out, 2, frames, silence);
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

INSTANTIATE_TEST_SUITE_P(
    Steps, PacerCounts,
    testing::Values(
        CountCase{"EmptyBeforeAnythingCameIsNoUnderrun", {{kPull, 64}, {kPull, 64}}, 0, 0, 64},
        CountCase{"SilenceUntilThePeriodAndTheSlackWait",
                  {{kPush, 32}, {kPull, 64}, {kPush, 64}, {kPull, 64}, {kPush, 64}, {kPull, 64}}, 0, 0, 64},
        CountCase{"ADrySpellIsOneUnderrunAndABlockMoreSlack",
                  {{kPush, 128}, {kPull, 64}, {kPull, 64}, {kPull, 64}, {kPull, 64}, {kPush, 32}, {kPull, 64}},
                  1, 0, 128},
        CountCase{"TheSlackGrowsNoFurtherThanItsBound",
                  {{kPush, 128}, {kPull, 64}, {kPull, 64}, {kPull, 64}, {kPush, 192}, {kPull, 64}, {kPull, 64},
                   {kPull, 64}, {kPull, 64}, {kPush, 256}, {kPull, 64, 5}, {kPush, 256}, {kPull, 64, 5}},
                  4, 0, 192},
        CountCase{"ABurstOfPushesIsKept", {{kPush, 128}, {kPush, 64, 5}, {kPull, 64, 7}}, 0, 0, 64},
        CountCase{"AnExcessShorterThanAWindowIsKept", {{kPush, 64, 6}, {kBoth, 64, kWindow - 1}}, 0, 0, 64},
        CountCase{"AnExcessForAWholeWindowIsOneOverflow", {{kPush, 64, 6}, {kBoth, 64, 2 * kWindow}}, 0, 1, 64},
        CountCase{"WhatDoesNotFitTheFifoIsOneOverflow", {{kPush, 2 * (192 + 3 * 64) + 8192 + 1}}, 0, 1, 64}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// A steady excess drops the oldest frames down to the period and the slack;
// a dry period plays what there is and silence for the rest.
TEST(OutputPacer, DropsTheOldestFramesAndPlaysSilenceForWhatIsMissing) {
    Pacer p(64, 48000, 48000, kSlack);
    p.push(6 * 64);  // frames 1..384
    for (int i = 0; i < OutputPacer::kWindowPeriods; ++i) {
        p.push(64);
        p.pull(64);
    }
    ASSERT_EQ(p.pacer.overflows(), 1u);
    // The period and the slack were kept: the period was played, the slack
    // is the next period; the newest frames went last.
    std::vector<float> out = p.pull(64);
    EXPECT_EQ(out.front(), 384.0f + 64.0f * OutputPacer::kWindowPeriods - 63.0f);
    EXPECT_EQ(out.back(), 384.0f + 64.0f * OutputPacer::kWindowPeriods);
    p.push(10);
    out = p.pull(64);
    EXPECT_EQ(out[0], 385.0f + 64.0f * OutputPacer::kWindowPeriods);
    EXPECT_EQ(out[9], 394.0f + 64.0f * OutputPacer::kWindowPeriods);
    for (size_t i = 10; i < 64; ++i) EXPECT_EQ(out[i], 0.0f) << "frame " << i;
    EXPECT_EQ(p.pacer.underruns(), 1u);
}

TEST(OutputPacer, AOneChannelDeviceGetsTheLeftChannel) {
    Pacer p(64);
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
    p.push(64);
    p.pull(64);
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
    for (int i = 0; i < 8; ++i) p.pacer.push(l.data(), r.data(), 512);
    // Eight blocks at 96 kHz are about 2048 frames at 48 kHz, played as they came.
    std::vector<float> outL(256), outR(256);
    float* out[2] = {outL.data(), outR.data()};
    p.pacer.period(out, 2, 256, p.silence);
    EXPECT_EQ(p.pacer.overflows(), 0u);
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
