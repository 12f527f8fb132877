// An input card's device periods gathered or split into blocks of exactly the
// card's block length.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "audio/block_gatherer.h"

namespace scopelab {
namespace {

// Keeps every block it is handed, left and right channel.
struct KeptBlocks : BlockSink {
    std::vector<std::vector<float>> left, right;
    void blockReady(float* const* buffers, int32_t frames) override {
        left.emplace_back(buffers[0], buffers[0] + frames);
        right.emplace_back(buffers[1], buffers[1] + frames);
    }
};

// A ramp 0, 1, 2, ... on the left and its negative on the right, cut into
// periods of the given sizes.
void feedRamp(BlockGatherer& gatherer, const std::vector<size_t>& periods, KeptBlocks& sink) {
    float next = 0;
    for (size_t frames : periods) {
        std::vector<float> l(frames), r(frames);
        for (size_t i = 0; i < frames; ++i) l[i] = next, r[i] = -next, next += 1;
        const float* in[2] = {l.data(), r.data()};
        gatherer.period(in, 2, frames, sink);
    }
}

struct GatherCase {
    const char* name;
    size_t block;
    std::vector<size_t> periods;
    friend void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }
};

class GatherPeriods : public testing::TestWithParam<GatherCase> {};

TEST_P(GatherPeriods, HandsOnEveryFrameOnceInWholeBlocksAndKeepsTheRest) {
    const GatherCase& c = GetParam();
    BlockGatherer gatherer;
    ASSERT_TRUE(gatherer.prepare(c.block, 48000, 48000));
    EXPECT_FALSE(gatherer.resampling());
    KeptBlocks sink;
    feedRamp(gatherer, c.periods, sink);
    const size_t total = std::accumulate(c.periods.begin(), c.periods.end(), size_t{0});
    ASSERT_EQ(sink.left.size(), total / c.block);
    float expected = 0;
    for (size_t b = 0; b < sink.left.size(); ++b) {
        ASSERT_EQ(sink.left[b].size(), c.block);
        for (size_t i = 0; i < c.block; ++i, expected += 1) {
            ASSERT_EQ(sink.left[b][i], expected) << "block " << b << " frame " << i;
            ASSERT_EQ(sink.right[b][i], -expected) << "block " << b << " frame " << i;
        }
    }
    // What is left waits for the next period: one more block's worth
    // completes exactly the next block.
    const size_t rest = total % c.block;
    KeptBlocks more;
    std::vector<float> l(c.block - rest, -7.0f), r(c.block - rest, 7.0f);
    const float* in[2] = {l.data(), r.data()};
    gatherer.period(in, 2, l.size(), more);
    ASSERT_EQ(more.left.size(), 1u);
    if (rest > 0) {
        EXPECT_EQ(more.left[0][0], expected);
    }
    EXPECT_EQ(more.left[0][c.block - 1], -7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, GatherPeriods,
    testing::Values(GatherCase{"PeriodIsTheBlock", 64, {64, 64, 64}},
                    GatherCase{"HalfPeriodsPair", 64, {32, 32, 32, 32, 32}},
                    GatherCase{"OddPeriodsStraddleBlocks", 64, {100, 28, 7, 93, 1, 1}},
                    GatherCase{"OnePeriodSplitIntoManyBlocks", 64, {1000}},
                    GatherCase{"PeriodLongerThanOnePiece", 512, {20000, 3}},
                    GatherCase{"SingleFrameBlocks", 1, {3, 1, 2}}),
    [](const testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

TEST(BlockGatherer, OneChannelFeedsBothAndMissingBuffersAreSilence) {
    BlockGatherer gatherer;
    ASSERT_TRUE(gatherer.prepare(4, 48000, 48000));
    KeptBlocks sink;
    const float mono[4] = {1, 2, 3, 4};
    const float* in[1] = {mono};
    gatherer.period(in, 1, 4, sink);
    gatherer.period(nullptr, 2, 4, sink);
    const float* none[2] = {nullptr, nullptr};
    gatherer.period(none, 2, 4, sink);
    ASSERT_EQ(sink.left.size(), 3u);
    EXPECT_EQ(sink.left[0], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(sink.right[0], (std::vector<float>{1, 2, 3, 4}));
    for (size_t b : {1u, 2u}) {
        EXPECT_EQ(sink.left[b], std::vector<float>(4, 0.0f));
        EXPECT_EQ(sink.right[b], std::vector<float>(4, 0.0f));
    }
}

TEST(BlockGatherer, ConvertsADeviceAtAnotherRateToTheCardsRate) {
    // A 48 kHz device for a 96 kHz card: two seconds of device periods make
    // about four seconds' worth of card frames (the converter's delay aside).
    BlockGatherer gatherer;
    ASSERT_TRUE(gatherer.prepare(512, 48000, 96000));
    EXPECT_TRUE(gatherer.resampling());
    KeptBlocks sink;
    std::vector<float> l(1000, 0.5f), r(1000, -0.5f);
    const float* in[2] = {l.data(), r.data()};
    for (int i = 0; i < 96; ++i) gatherer.period(in, 2, l.size(), sink);
    const double cardFrames = 2.0 * 96 * 1000;
    EXPECT_NEAR(static_cast<double>(sink.left.size() * 512), cardFrames, 2048);
    for (const auto& block : sink.left) EXPECT_EQ(block.size(), 512u);
    // The steady part of a constant input stays constant.
    EXPECT_NEAR(sink.left.back()[100], 0.5f, 1e-3);
    EXPECT_NEAR(sink.right.back()[100], -0.5f, 1e-3);
}

TEST(BlockGatherer, APreparedAgainGathererStartsAFreshBlock) {
    BlockGatherer gatherer;
    ASSERT_TRUE(gatherer.prepare(8, 48000, 48000));
    KeptBlocks sink;
    feedRamp(gatherer, {5}, sink);
    ASSERT_TRUE(gatherer.prepare(8, 48000, 48000));
    feedRamp(gatherer, {8}, sink);
    ASSERT_EQ(sink.left.size(), 1u);
    EXPECT_EQ(sink.left[0][0], 0.0f);
}

}  // namespace
}  // namespace scopelab
