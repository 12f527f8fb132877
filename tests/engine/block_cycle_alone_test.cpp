// The block cycle on its own: switches, controls and sinks made here, no
// controller, views or sound-card library.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/contracts.h"
#include "engine/block_cycle.h"
#include "script/command_rows.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

// Every recorded call from both views and from the point and progress sinks lands in the one
// `calls` list, so a test can check order across sinks and not just within one. Export lines go to
// `lines` instead and leave no trace in `calls`. Scope and Spectrum are separate objects holding a
// reference back to this one, so a copy of the struct would still record into the original.
struct RecordingSinks : LineSink, ResponsePointSink, ProgressSink {
    std::vector<std::string> calls;
    std::vector<float> scopeA;
    std::vector<std::string> lines;
    // Stays -1 until network() has been called, which keeps "never called" apart from a count of
    // 0.
    int32_t networkCount = -1;
    // The two views, each recording into `calls`.
    struct Scope : ScopeSink {
        RecordingSinks& to;
        explicit Scope(RecordingSinks& sinks) : to(sinks) {}
        // The samples are copied because the test compares them after a further block has run,
        // when the pointer may no longer show the first one.
        void oscillo(const float* a, const float*, int32_t n) override {
            to.calls.push_back("oscillo");
            to.scopeA.assign(a, a + n);
        }
        void xyscope(const float*, const float*, int32_t) override { to.calls.push_back("xyscope"); }
        void dropout() override { to.calls.push_back("dropout"); }
    } scope{*this};
    struct Spectrum : SpectrumSink {
        RecordingSinks& to;
        explicit Spectrum(RecordingSinks& sinks) : to(sinks) {}
        void calcFFT(const float*, const float*, int32_t, int32_t) override { to.calls.push_back("calcFFT"); }
        void noteResponsePoint(int32_t, int32_t) override { to.calls.push_back("noteResponsePoint"); }
        void network(const float*, const float*, int32_t count) override {
            to.calls.push_back("network");
            to.networkCount = count;
        }
        void dropout() override { to.calls.push_back("dropout"); }
    } spectrum{*this};
    void submit(std::string_view line) override { lines.emplace_back(line); }
    void record(int32_t, int32_t, float, float, float, bool, int32_t, int32_t) override { calls.push_back("record"); }
    // The role is sampled here, in the middle of a block, because a test can otherwise look only
    // before or after process().
    void updateProgress() override {
        calls.push_back("progress");
        insideAtProgress.push_back(contracts::insideBlockCycle());
    }
    std::vector<bool> insideAtProgress;
};

// The cycle is given pointers to the sliders, readouts and sinks, so it is declared after them:
// members are destroyed in reverse order, and the cycle goes first. The cards likewise follow the
// log they write to.
struct BlockCycleAlone : ::testing::Test {
    CycleSwitches switches;
    SliderControl vol[3] = {SliderControl{0.5f}, SliderControl{0.5f}, SliderControl{0.5f}};
    SliderControl eq[9] = {SliderControl{100.0f}, SliderControl{100.0f}, SliderControl{100.0f},
                           SliderControl{100.0f}, SliderControl{100.0f}, SliderControl{100.0f},
                           SliderControl{100.0f}, SliderControl{100.0f}, SliderControl{100.0f}};
    ReadoutField readouts[3];
    RecordingSinks sinks;
    testing::EventLog log;
    testing::FakeCard in{log, "in"}, out{log, "out"};
    std::unique_ptr<BlockCycle> cycle;
    std::vector<float> left, right;

    void SetUp() override {
        switches.smplrate = 48000;
        switches.samples = 512;
        CycleControls controls;
        for (int i = 0; i < 3; ++i) controls.volumes[i] = &vol[i];
        for (int i = 0; i < 9; ++i) controls.equaliser[i] = &eq[i];
        for (int i = 0; i < 3; ++i) controls.readouts[i] = &readouts[i];
        cycle = std::make_unique<BlockCycle>(switches, controls);
        cycle->setSinks(CycleSinks{{&sinks.scope, &sinks.spectrum}, &sinks, &sinks, &sinks});
        // Left is a ramp from 0 to 0.511 and right a constant 0.25, so swapped channels or shifted
        // samples show up in a comparison.
        for (int j = 0; j < 512; ++j) {
            left.push_back(0.001f * static_cast<float>(j));
            right.push_back(0.25f);
        }
    }
    // Publishes a network of a single command row. A nonzero spesw turns the measurement on.
    void publish(int32_t opcode, int32_t destination, int32_t first, int32_t second, int32_t spesw = 0) {
        NetworkSnapshot network;
        appendCommand(network.commands, opcode, destination, first, second);
        network.spesw = spesw;
        cycle->publish(network);
    }
    // The cycle gets fresh copies through writable pointers, so left and right stay usable as the
    // expected input. An n above 512 pads the copies with zeros.
    void runBlock(int32_t n = 512) {
        std::vector<float> l = left, r = right;
        l.resize(static_cast<size_t>(n));
        r.resize(static_cast<size_t>(n));
        float* buffers[2] = {l.data(), r.data()};
        cycle->process(&in, &out, nullptr, buffers, 2, n);
    }
};

TEST_F(BlockCycleAlone, RunsThePublishedNetworkAndFeedsTheSinksInTheirOrder) {
    publish(kOpAdd, kLch, kLch, kRch);
    runBlock();  // divider 1: oscilloscope
    runBlock();  // divider 2: spectrum
    EXPECT_EQ(sinks.calls, (std::vector<std::string>{"progress", "oscillo", "progress", "calcFFT"}));
    EXPECT_EQ(sinks.scopeA, left);  // the scope sees the input, not the processed block
    ASSERT_EQ(out.pushes, 2);
    // At sample 100, for instance, the output is 0.1 + 0.25 while the scope was given 0.1. Exact
    // comparison works because the test adds the same two floats as the row does.
    for (size_t j = 0; j < left.size(); ++j) ASSERT_EQ(out.pushedLeft[j], left[j] + right[j]) << j;
    EXPECT_EQ(out.pushedRight, right);
    EXPECT_EQ(out.pushedScalar, 1.25);
    EXPECT_EQ(cycle->counters.cycles.load(), 2u);
    EXPECT_EQ(readouts[0].stringValue(), "0.000000");
}

// An offline run drives the cycle from the calling thread: that thread is
// inside the cycle for each block and outside it between blocks.
TEST_F(BlockCycleAlone, TheCallingThreadIsInsideTheCycleForTheBlockOnly) {
    publish(kOpAdd, kLch, kLch, kRch);
    EXPECT_FALSE(contracts::insideBlockCycle());
    runBlock();
    EXPECT_FALSE(contracts::insideBlockCycle());
    runBlock();
    // One entry for each block, taken during process(); the checks above ran between the blocks.
    EXPECT_EQ(sinks.insideAtProgress, (std::vector<bool>{true, true}));
    EXPECT_FALSE(cycle->blockInCycle());
}

TEST_F(BlockCycleAlone, AnExportRequestWritesOneBlockOfRowsAndIsCleared) {
    switches.saveoscillosw = 1;
    runBlock();
    ASSERT_EQ(sinks.lines.size(), 513u);
    EXPECT_EQ(sinks.lines[0], "clr");
    EXPECT_EQ(sinks.lines[2], "0.000021 , 0.001000 , 0.250000");
    EXPECT_EQ(switches.saveoscillosw.load(), 0);
    runBlock();
    // The count stays at 513 because the first export cleared the request.
    EXPECT_EQ(sinks.lines.size(), 513u);
}

TEST_F(BlockCycleAlone, AMeasurementDrawsTheCurveInsteadOfTheSpectrum) {
    publish(kOpAdd, kLch, kLch, kRch, /*spesw=*/1);
    runBlock();
    runBlock();
    // The curve is drawn on both blocks, whereas the oscilloscope keeps its turn on the first. On
    // the second block, where calcFFT would otherwise come, there is none.
    EXPECT_EQ(sinks.calls, (std::vector<std::string>{"progress", "record", "noteResponsePoint", "network", "oscillo",
                                                     "progress", "record", "noteResponsePoint", "network"}));
    // This is the count from the last call, so it is still 1 after two blocks.
    EXPECT_EQ(sinks.networkCount, 1);
}

// A dropout either card counted reaches both views once, at the next block;
// new cards, which count from zero, are no dropout.
TEST_F(BlockCycleAlone, ADropoutACardCountedIsMarkedInBothViewsOnce) {
    // Counts the marks since the previous check and then clears the list. Both views record the
    // same word, so one dropout reported to each gives 2.
    auto dropouts = [&] {
        const auto n = std::count(sinks.calls.begin(), sinks.calls.end(), "dropout");
        sinks.calls.clear();
        return n;
    };
    runBlock();
    EXPECT_EQ(dropouts(), 0);
    out.counted.underruns = 1;
    runBlock();
    EXPECT_EQ(dropouts(), 2);
    // The card's underrun total is still 1 here. Only a change in the total is a new dropout, not
    // a total above zero.
    runBlock();
    EXPECT_EQ(dropouts(), 0);
    // The total rises by two at once, yet each view is still marked a single time.
    in.counted.overflows = 2;
    runBlock();
    EXPECT_EQ(dropouts(), 2);
    // The new generation is set before the next block sees the totals fall back to zero, so that
    // the fall is taken as new cards.
    switches.cardGeneration = 1;
    in.counted = {};
    out.counted = {};
    runBlock();
    out.counted.overflows = 1;
    runBlock();
    // This check covers both blocks since the last one. Marks for the change of cards as well as
    // for the new overflow would make it 4.
    EXPECT_EQ(dropouts(), 2);
}

TEST_F(BlockCycleAlone, ABlockTooLongIsRefusedWithSilenceOut) {
    // One frame more than the work buffers hold. The first 512 input samples are mostly nonzero,
    // so zeros at the output can't be the input passed through.
    runBlock(kWorkBufferLength + 1);
    EXPECT_EQ(cycle->counters.refusedBlocks.load(), 1u);
    EXPECT_EQ(cycle->counters.cycles.load(), 0u);
    EXPECT_TRUE(sinks.calls.empty());
    // A refused block still reaches the output card, at its full length, though it counts as no
    // cycle and no sink hears of it.
    ASSERT_EQ(out.pushes, 1);
    EXPECT_EQ(out.pushedLeft, std::vector<float>(kWorkBufferLength + 1, 0.0f));
}

}  // namespace
}  // namespace scopelab
