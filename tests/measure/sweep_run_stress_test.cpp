// The sweep's port between the audio thread and the thread that takes its
// passes: the audio side runs blocks through a loop of one block's delay
// while the other takes and checks every pass, on two threads (and under
// ThreadSanitizer); and a pass a dropout touched is marked, one it did not is
// not.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "measure/sweep_run.h"

namespace scopelab {
namespace {

constexpr int32_t kBlock = 64;

SweepPlan shortPlan() {
    SweepPlan plan;
    EXPECT_TRUE(planSweep({.startHz = 10, .lengthSamples = 2048, .tailMs = 50}, 8000, plan).ok());
    return plan;
}

// One block through the port with the loop's delay of one block: what the
// block before sent comes back.
struct Loop {
    std::vector<float> in = std::vector<float>(kBlock, 0.0f), out = std::vector<float>(kBlock, 0.0f);
    void block(SweepRun& run, uint32_t dropouts) {
        run.run(in.data(), out.data(), kBlock);
        run.endBlock(dropouts, 0);
        in = out;
    }
};

TEST(SweepRunStress, EveryPassComesOverWholeWhileTheAudioThreadRunsOn) {
    const SweepPlan plan = shortPlan();
    SweepRun run(plan);
    const std::vector<float>& sent = run.sent();
    constexpr uint64_t kPasses = 200;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Loop loop;
        while (!stop.load(std::memory_order_relaxed)) loop.block(run, 0);
    });
    uint64_t taken = 0, wrong = 0;
    while (taken < kPasses) {
        if (!run.passReady()) {
            std::this_thread::yield();
            continue;
        }
        const std::vector<float>& pass = run.pass();
        // The sweep returns one block late; before and after it, silence.
        for (std::size_t i = 0; i < pass.size(); ++i) {
            const float expected = i >= kBlock && i - kBlock < sent.size() ? sent[i - kBlock] : 0.0f;
            if (pass[i] != expected) ++wrong;
        }
        EXPECT_FALSE(run.passTouched());
        EXPECT_EQ(run.passNumber(), taken + 1);
        ++taken;
        run.nextPass();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(wrong, 0u);
}

TEST(SweepRunStress, APassADropoutTouchedIsMarkedAndTheNextIsNot) {
    const SweepPlan plan = shortPlan();
    const int64_t blocksPerPass = (plan.captureLength() + kBlock - 1) / kBlock;
    struct Case {
        const char* name;
        int64_t dropoutBlock;  // block of the pass that counts a dropout (-1: none)
        bool touched;
    } cases[] = {{"none", -1, false}, {"the first block", 0, true}, {"mid-pass", blocksPerPass / 2, true},
                 {"the block that completes it", blocksPerPass - 1, true}};
    for (const Case& c : cases) {
        SweepRun run(plan);
        Loop loop;
        for (int64_t k = 0; !run.passReady() && k < 2 * blocksPerPass; ++k) loop.block(run, k == c.dropoutBlock ? 1 : 0);
        ASSERT_TRUE(run.passReady()) << c.name;
        EXPECT_EQ(run.passTouched(), c.touched) << c.name;
        // Silence while the pass waits; a dropout then belongs to no pass.
        loop.block(run, 1);
        EXPECT_EQ(loop.out, std::vector<float>(kBlock, 0.0f)) << c.name;
        run.nextPass();
        while (!run.passReady()) loop.block(run, 0);
        EXPECT_FALSE(run.passTouched()) << c.name;
        EXPECT_EQ(run.passNumber(), 2u) << c.name;
    }
}

}  // namespace
}  // namespace scopelab
