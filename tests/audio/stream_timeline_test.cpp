// The figures of a stream's callbacks: lateness against the frames counted,
// bursts, the FIFO's fill after the first second, the events counted.

#include <gtest/gtest.h>

#include <vector>

#include "audio/stream_timeline.h"

namespace scopelab {
namespace {

std::vector<StreamTick> ticks(int count, double periodMs, int lateAt, double lateMs) {
    std::vector<StreamTick> out;
    for (int k = 0; k < count; ++k) {
        StreamTick t;
        const double ms = k * periodMs + (k == lateAt ? lateMs : 0.0);
        t.nanoseconds = static_cast<int64_t>(ms * 1e6);
        t.frames = 480;
        t.fill = k == lateAt ? 100 : 960;
        t.events = k == lateAt ? stream_events::kUnderrun : 0;
        out.push_back(t);
    }
    return out;
}

TEST(StreamTimeline, LatenessBurstsFillAndEvents) {
    // 10 ms periods at 48 kHz, callback 300 late by 7 ms.
    const TimelineSummary s = summarizeTicks(ticks(500, 10.0, 300, 7.0), 48000);
    EXPECT_EQ(s.callbacks, 500u);
    EXPECT_NEAR(s.periodMs, 10.0, 1e-9);
    EXPECT_NEAR(s.maxLatenessMs, 7.0, 1e-3);
    EXPECT_NEAR(s.maxGapMs, 17.0, 1e-3);
    EXPECT_EQ(s.backToBack, 0u);
    EXPECT_EQ(s.minFill, 100);
    EXPECT_EQ(s.maxFill, 960);
    EXPECT_EQ(s.underruns, 1u);

    // A callback right after the one before (within a tenth of a period) is a burst.
    const TimelineSummary b = summarizeTicks(ticks(500, 10.0, 300, -9.5), 48000);
    EXPECT_EQ(b.backToBack, 1u);
}

TEST(StreamTimeline, TheRingKeepsTheNewestCallbacks) {
    StreamTimeline timeline;
    timeline.reset(48000);
    const size_t n = StreamTimeline::kCapacity + 10;
    for (size_t k = 0; k < n; ++k) timeline.record(static_cast<uint32_t>(k), -1, 0);
    const std::vector<StreamTick> kept = timeline.copy();
    ASSERT_EQ(kept.size(), StreamTimeline::kCapacity);
    EXPECT_EQ(kept.front().frames, 10u);
    EXPECT_EQ(kept.back().frames, static_cast<uint32_t>(n - 1));
    timeline.reset(48000);
    EXPECT_TRUE(timeline.copy().empty());
}

}  // namespace
}  // namespace scopelab
