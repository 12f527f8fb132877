// A dropout the cards find late (the cycle says how far back it may lie)
// discards the pass it reaches back into even when that pass was complete in
// an earlier block: the port marks the pass by its number, and the
// measurement discards it wherever it is by then (waiting, in the average
// under way, or in the newest measurement, which is withdrawn).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "measure/sweep_measurement.h"
#include "measure/sweep_run.h"

namespace scopelab {
namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kRate = 8000;

SweepSettings shortSweep() { return {.startHz = 10, .lengthSamples = 8192, .tailMs = 200}; }

// Blocks through a port with a loop of one block's delay.
struct Loop {
    std::vector<float> in = std::vector<float>(kBlock, 0.0f), out = std::vector<float>(kBlock, 0.0f);
    void block(SweepPort& port, uint32_t dropouts = 0, int32_t back = 0) {
        port.run(in.data(), out.data(), kBlock);
        port.endBlock(dropouts, back);
        in = out;
    }
};

TEST(SweepLateDropout, ThePortMarksTheCompletePassADropoutReachesBackInto) {
    SweepPlan plan;
    ASSERT_TRUE(planSweep(shortSweep(), kRate, plan).ok());
    const struct {
        const char* name;
        int blocksAfter;  // blocks after the one that completed the pass, the last reporting the dropout
        int32_t back;
        bool taken;  // the pass was taken and the next one runs
        uint64_t touched;
    } cases[] = {
        {"in the next block", 1, 0, false, 0},
        {"a sample back into it", 1, 1, false, 1},
        {"back to the block after it", 2, kBlock, false, 0},
        {"a sample further", 2, kBlock + 1, false, 1},
        {"while the next pass runs", 4, 4 * kBlock, true, 1},
        {"far back, while the next runs", 4, 100000, true, 1},
    };
    for (const auto& c : cases) {
        SweepRun run(plan);
        Loop loop;
        while (!run.passReady()) loop.block(run);
        EXPECT_FALSE(run.passTouched()) << c.name;
        if (c.taken) run.nextPass();
        for (int k = 1; k < c.blocksAfter; ++k) loop.block(run);
        loop.block(run, 1, c.back);
        EXPECT_EQ(run.lateTouched(), c.touched) << c.name;
        if (!c.taken) continue;
        // The pass under way counted the dropout itself.
        while (!run.passReady()) loop.block(run);
        EXPECT_TRUE(run.passTouched()) << c.name;
        EXPECT_EQ(run.passNumber(), 2u);
    }
}

struct Measured {
    SweepMeasurement m;
    std::shared_ptr<SweepPort> port;
    Loop loop;

    explicit Measured(int32_t average) {
        SweepMeasurementSettings s;
        s.sweep = shortSweep();
        s.average = average;
        m.setSettings(s);
        CommandTable table;
        table.cmnd0[0] = kOpExpSweep;
        table.commtotal = 1;
        port = m.prepare(table, kRate);
    }
    // Runs blocks until follow() says something; the events.
    std::vector<SweepEvent> untilEvent(uint32_t dropouts = 0, int32_t back = 0) {
        loop.block(*port, dropouts, back);
        for (int k = 0; k < 1000; ++k) {
            std::vector<SweepEvent> e = m.follow();
            if (!e.empty()) return e;
            loop.block(*port);
        }
        return {};
    }
};

TEST(SweepLateDropout, TheMeasurementDiscardsThePassWhereverItIs) {
    // The newest measurement withdrawn: the one before is the newest again.
    {
        Measured t(1);
        ASSERT_TRUE(t.port);
        for (uint64_t n = 1; n <= 2; ++n) {
            const std::vector<SweepEvent> e = t.untilEvent();
            ASSERT_EQ(e.size(), 1u);
            EXPECT_EQ(e[0].kind, SweepEvent::Kind::kMeasured);
        }
        ASSERT_EQ(t.m.measured(), 2u);
        const double firstDelay = t.m.latest().delaySamples;
        // Pass 3 has begun; a dropout found late reaches back into pass 2.
        t.loop.block(*t.port, 1, 2 * kBlock);
        const std::vector<SweepEvent> e = t.m.follow();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, SweepEvent::Kind::kDiscarded);
        EXPECT_EQ(e[0].pass, 2u);
        EXPECT_TRUE(e[0].withdrawn);
        EXPECT_EQ(t.m.measured(), 1u);
        EXPECT_EQ(t.m.latestPasses(), std::vector<uint64_t>{1});
        EXPECT_EQ(t.m.latest().delaySamples, firstDelay);
    }
    // In the average under way: it starts afresh with the passes after it.
    {
        Measured t(2);
        ASSERT_TRUE(t.port);
        // Pass 1 goes into the average silently; pass 2 runs.
        const int64_t blocksPerPass = t.m.sweepPlan().captureLength() / kBlock + 1;
        for (int64_t k = 0; k < blocksPerPass + 3; ++k) {
            t.loop.block(*t.port);
            EXPECT_TRUE(t.m.follow().empty());
        }
        t.loop.block(*t.port, 1, 10 * kBlock);
        std::vector<SweepEvent> e = t.m.follow();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, SweepEvent::Kind::kDiscarded);
        EXPECT_EQ(e[0].pass, 1u);
        EXPECT_FALSE(e[0].withdrawn);
        // Pass 2 counted the dropout itself, so passes 3 and 4 make the measurement.
        std::vector<SweepEvent> next = t.untilEvent();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].kind, SweepEvent::Kind::kDiscarded);
        EXPECT_EQ(next[0].pass, 2u);
        next = t.untilEvent();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].kind, SweepEvent::Kind::kMeasured);
        EXPECT_EQ(t.m.latestPasses(), (std::vector<uint64_t>{3, 4}));
    }
}

}  // namespace
}  // namespace scopelab
