// The threading rules checked by thread: each side of an exchange belongs to
// one thread, or to one sequence of calls that never overlap (the blocks of
// the cycle, whichever thread drives them); a hand-over frees a side; and the
// engine state is touched by no other thread while a block runs on it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/frame_fifo.h"
#include "base/call_sequence.h"
#include "base/single_thread_use.h"
#include "base/snapshot_exchange.h"
#include "engine/block_cycle.h"
#include "engine/measurement_step.h"
#include "export/line_ring.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

// Runs `use` as one call of `sequence`.
void inSequence(contracts::CallSequence& sequence, const std::function<void()>& use) {
    const contracts::CallSequence::Scope call(sequence);
    use();
}

void onAnotherThread(const std::function<void()>& use) { std::thread(use).join(); }

TEST(ThreadOwnership, ASequencesSidePassesFromThreadToThreadWithItsCallsAndAHandOverFreesASide) {
    contracts::CallSequence blocks;
    SnapshotExchange<int> exchange;
    // The GUI side stays on this thread while the blocks change threads
    // (cards stopped and started, then an offline run here).
    exchange.publish(1);
    onAnotherThread([&] { inSequence(blocks, [&] { EXPECT_EQ(exchange.acquire(), 1); }); });
    exchange.publish(2);
    onAnotherThread([&] { inSequence(blocks, [&] { EXPECT_EQ(exchange.acquire(), 2); }); });
    inSequence(blocks, [&] { EXPECT_EQ(exchange.acquired(), 2); });
    // Between the blocks the thread that ran the last one goes on (a test
    // around an offline run), and the side stays the blocks'.
    EXPECT_EQ(exchange.acquired(), 2);
    onAnotherThread([&] { inSequence(blocks, [&] { EXPECT_EQ(exchange.acquired(), 2); }); });
    // A prefill on one thread, the producer's own thread from then on.
    FrameFifo fifo(8);
    const float frame[2] = {0.5f, -0.5f};
    fifo.write(frame, frame + 1, 1);
    fifo.handOverProducer();
    onAnotherThread([&] { fifo.write(frame, frame + 1, 1); });
    float l[2] = {}, r[2] = {};
    EXPECT_EQ(fifo.read(l, r, 2), 2u);
    EXPECT_EQ(r[1], -0.5f);
}

#if defined(SCOPELAB_CONTRACTS) && SCOPELAB_CONTRACTS
struct BrokenUse {
    const char* what;
    std::function<void()> breakIt;  // one thread uses a side, then another thread does
    const char* message;
};

TEST(ThreadOwnershipDeathTest, ASecondThreadOnOneSideEndsTheProgramNamingTheRule) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float frame[2] = {};
    const std::vector<BrokenUse> cases = {
        {"a second writer of a snapshot exchange",
         [] {
             SnapshotExchange<int> e;
             e.publish(1);
             onAnotherThread([&] { e.publish(2); });
         },
         "broken rule in .*: one thread writes a snapshot exchange"},
        {"a second reader of a snapshot exchange",
         [] {
             SnapshotExchange<int> e;
             e.acquire();
             onAnotherThread([&] { e.acquired(); });
         },
         "one thread reads a snapshot exchange"},
        {"a second producer of a frame FIFO",
         [&] {
             FrameFifo f(8);
             f.write(frame, frame + 1, 1);
             onAnotherThread([&] { f.write(frame, frame + 1, 1); });
         },
         "one thread writes a frame FIFO"},
        {"a second consumer of a frame FIFO",
         [&] {
             FrameFifo f(8);
             f.skip(1);
             onAnotherThread([&] {
                 float l = 0, r = 0;
                 f.read(&l, &r, 1);
             });
         },
         "one thread reads a frame FIFO"},
        {"a second pusher to a line ring",
         [] {
             LineRing ring(64);
             ring.push("a");
             onAnotherThread([&] { ring.push("b"); });
         },
         "one thread pushes to a line ring"},
        {"a second popper from a line ring",
         [] {
             LineRing ring(64);
             std::string line;
             ring.pop(line);
             onAnotherThread([&] { ring.pop(line); });
         },
         "one thread pops from a line ring"},
        {"a thread outside the sequence on the sequence's side",
         [] {
             contracts::CallSequence blocks;
             SnapshotExchange<int> e;
             inSequence(blocks, [&] { e.publish(1); });
             onAnotherThread([&] { e.publish(2); });
         },
         "one thread writes a snapshot exchange"},
        {"a second sequence on one side",
         [] {
             contracts::CallSequence blocks, periods;
             FrameFifo f(8);
             inSequence(blocks, [&] { f.skip(1); });
             onAnotherThread([&] { inSequence(periods, [&] { f.skip(1); }); });
         },
         "one thread reads a frame FIFO"},
        {"two threads inside one sequence at once",
         [] {
             contracts::CallSequence blocks;
             inSequence(blocks, [&] { onAnotherThread([&] { inSequence(blocks, [] {}); }); });
         },
         "broken rule in CallSequence::Scope: the calls of a sequence never overlap"},
    };
    for (const BrokenUse& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.breakIt(), c.message);
    }
}

// A sink that, in the middle of a block, has another thread touch the state
// the cycle owns.
struct TouchDuringBlock : ProgressSink {
    std::function<void()> touch;
    void updateProgress() override { onAnotherThread(touch); }
};

TEST(ThreadOwnershipDeathTest, TheEngineStateTouchedFromAnotherThreadWhileABlockRunsEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CycleSwitches switches;
    switches.smplrate = 48000;
    switches.samples = 64;
    SliderControl sliders[12];
    ReadoutField readouts[3];
    CycleControls controls;
    for (int i = 0; i < 3; ++i) controls.volumes[i] = &sliders[i];
    for (int i = 0; i < 3; ++i) controls.readouts[i] = &readouts[i];
    for (int i = 0; i < 9; ++i) controls.equaliser[i] = &sliders[3 + i];
    BlockCycle cycle(switches, controls);
    TouchDuringBlock sink;
    CycleSinks sinks;
    sinks.progress = &sink;
    cycle.setSinks(sinks);
    testing::EventLog log;
    testing::FakeCard card{log, "in"};
    std::vector<float> left(64), right(64);
    float* buffers[2] = {left.data(), right.data()};

    // Between blocks the state is nobody's: a test reads it from here.
    sink.touch = [] {};
    cycle.process(&card, &card, nullptr, buffers, 2, 64);
    netdraw(cycle.engine, switches, CycleSinks{}, 1);

    sink.touch = [&] { netdraw(cycle.engine, switches, CycleSinks{}, 1); };
    EXPECT_DEATH(cycle.process(&card, &card, nullptr, buffers, 2, 64),
                 "broken rule in netdraw: the engine state is touched only by the thread driving the cycle");
}
#endif

}  // namespace
}  // namespace scopelab
