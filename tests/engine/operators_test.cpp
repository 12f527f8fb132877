// The arithmetic and filter operators on their defining cases.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "script/command_rows.h"
#include "filters/iir_design.h"
#include "tests/engine/engine_harness.h"

namespace scopelab::testing {
namespace {

struct Row {
    int32_t op, dst, a, b;
    float p1 = 0, p2 = 0;
};

void setRows(EngineHarness& h, std::initializer_list<Row> rows) {
    h.clearRows();
    for (const Row& r : rows) h.row(r.op, r.dst, r.a, r.b, r.p1, r.p2);
}

// Lch a ramp from -1 to 1, Rch a slower one from 0.5 down.
void rampInputs(EngineHarness& h) {
    for (int j = 0; j < h.n; ++j) {
        h.buffers[kLch][j] = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(h.n);
        h.buffers[kRch][j] = 0.5f - 0.001f * static_cast<float>(j);
    }
}

TEST(ArithmeticOperators, EachCaseGivesItsFloatFormula) {
    struct Case {
        const char* name;
        std::initializer_list<Row> rows;
        std::function<float(float a, float b, const EngineHarness&)> expected;  // buffer 5 at each sample
    };
    const Case cases[] = {
        {"gain 0 is silence", {{kOpGain, 5, kLch, 999, 0}}, [](float a, float, auto&) { return 0.0f * a; }},
        {"gain -1 inverts", {{kOpGain, 5, kLch, 999, -1}}, [](float a, float, auto&) { return -a; }},
        {"gain 0.3", {{kOpGain, 5, kLch, 999, 0.3f}}, [](float a, float, auto&) { return 0.3f * a; }},
        {"add", {{kOpAdd, 5, kLch, kRch}}, [](float a, float b, auto&) { return a + b; }},
        {"mul", {{kOpMul, 5, kLch, kRch}}, [](float a, float b, auto&) { return a * b; }},
        {"volume 1", {{kOpVolume, 5, kLch, 999, 1}}, [](float a, float, auto& h) { return a * h.volumes[0]; }},
        {"volume 2", {{kOpVolume, 5, kLch, 999, 2}}, [](float a, float, auto& h) { return a * h.volumes[1]; }},
        {"volume 3", {{kOpVolume, 5, kLch, 999, 3}}, [](float a, float, auto& h) { return a * h.volumes[2]; }},
        {"volume -1", {{kOpVolume, 5, kLch, 999, -1}}, [](float a, float, auto& h) { return a * -h.volumes[0]; }},
        {"volume -2", {{kOpVolume, 5, kLch, 999, -2}}, [](float a, float, auto& h) { return a * -h.volumes[1]; }},
        {"volume -3", {{kOpVolume, 5, kLch, 999, -3}}, [](float a, float, auto& h) { return a * -h.volumes[2]; }},
        {"volume 1.5 keeps the slider factor a volume 2 chose",
         {{kOpVolume, 99, kLch, 999, 2}, {kOpVolume, 5, kLch, 999, 1.5f}},
         [](float a, float, auto& h) { return a * h.volumes[1]; }},
        {"volume 4 with no slider chosen yet uses factor 0",
         {{kOpVolume, 5, kLch, 999, 4}}, [](float a, float, auto&) { return a * 0.0f; }},
        {"a missing source is the operand the command before read",
         {{kOpGain, 99, kRch, 999, 1}, {kOpGain, 5, 999, 999, 2}},
         [](float, float, auto& h) { return 2.0f * h.buffers[kRch][h.n - 1]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        rampInputs(h);
        setRows(h, c.rows);
        h.run();
        for (int j = 0; j < h.n; ++j) {
            const float want = c.expected(h.buffers[kLch][j], h.buffers[kRch][j], h);
            ASSERT_TRUE(sameBits(h.buffers[5][j], want)) << "sample " << j << ": " << h.buffers[5][j] << " vs " << want;
        }
    }
}

TEST(IirOperators, ConstantInputSettlesToTheGainAtZeroFrequencyOfTheStoredSet) {
    struct Case {
        int32_t fc, rate;
        double nearGain;  // the design's zero-frequency gain, from its 32-bit arithmetic
        double tolerance;
        double settled;   // relative: the float recursion's rounding grows as the cut-off falls
    };
    const Case cases[] = {{1000, 48000, 1.0, 1e-5, 1e-5}, {7, 96000, 0.88, 0.01, 1e-3}, {10, 48000, 0.93, 0.01, 1e-3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fc) + " Hz at " + std::to_string(c.rate));
        EngineHarness h;
        h.n = 2048;
        h.setIirDesign(c.fc, c.rate);
        h.fill(kLch, 1.0f);
        setRows(h, {{kOpIir1, 5, kLch, 999}, {kOpIir2, 6, kLch, 999}});
        for (int block = 0; block < 200; ++block) h.run();  // 4 to 8 s: settled
        const auto& n = h.network;
        const double gain = (n.b0 + n.b1 + n.b2) / (1.0 - n.a1 - n.a2);
        EXPECT_NEAR(h.buffers[5][h.n - 1], gain, c.settled * gain);
        EXPECT_NEAR(gain, c.nearGain, c.tolerance);
        // Both filters ran the same input on the one coefficient set.
        EXPECT_EQ(h.out(5), h.out(6));
    }
}

// The detector's 7 Hz low-pass at 192000 Hz keeps its state near 8e6, where
// a float steps by 1 or 2: an input of at most 1 is below the rounding, and
// the output sticks. This is the operator as defined, and the readouts and
// the response trace keep it; the precise detector is what avoids it.
TEST(IirOperators, TheSevenHertzLowPassAt192kHzSticksInItsFloatState) {
    EngineHarness h;
    h.n = 512;
    h.setIirDesign(7, 192000);
    setRows(h, {{kOpIir1, 5, kLch, 999}});
    h.fill(kLch, 0.5f);
    for (int block = 0; block < 2000; ++block) h.run();  // 5.3 s: settled on 0.5
    const float settled = h.buffers[5][h.n - 1];
    EXPECT_NEAR(settled, 0.5f, 0.1f);
    h.fill(kLch, 0.25f);
    for (int block = 0; block < 750; ++block) h.run();  // two seconds after the step
    // The exact filter has long reached 0.22; the float one is still near 0.44.
    EXPECT_NEAR(h.buffers[5][h.n - 1], 0.439f, 0.01f);
}

TEST(IirOperators, FirstOperandHoldsWAfterwardsAndStatesAreExactFloats) {
    EngineHarness h;
    h.setIirDesign(1000, 48000);
    rampInputs(h);
    // A gain with no source reads the first operand: the filter's last w. A
    // "phase" then sees (w, 0): the angle of a positive ordinate, 90 degrees, twice.
    setRows(h, {{kOpIir1, 5, kLch, 999}, {kOpGain, 6, 999, 999, 1}, {kOpPhase, 99, 999, 999}});
    h.fill(kLch, 0.5f);
    h.run();
    EXPECT_EQ(h.buffers[6][0], static_cast<float>(h.state.z11));
    EXPECT_EQ(static_cast<double>(static_cast<float>(h.state.z11)), h.state.z11);
    EXPECT_EQ(static_cast<double>(static_cast<float>(h.state.z12)), h.state.z12);
    EXPECT_GT(h.state.z11, 0.0);
    EXPECT_NEAR(h.state.val3, 180.0f, 1e-4);
}

TEST(IirOperators, StateContinuesAcrossBlocksAndScripts) {
    // Two blocks of 256 give what one block of 512 gives, even with another
    // table run in between that does not touch the filter.
    EngineHarness whole, split;
    for (EngineHarness* h : {&whole, &split}) h->setIirDesign(500, 48000);
    whole.n = 512;
    rampInputs(whole);
    setRows(whole, {{kOpIir1, 5, kLch, 999}});
    whole.run();

    split.n = 256;
    for (int half = 0; half < 2; ++half) {
        for (int j = 0; j < 256; ++j) split.buffers[kLch][j] = whole.buffers[kLch][half * 256 + j];
        setRows(split, {{kOpIir1, 5, kLch, 999}});
        split.run();
        for (int j = 0; j < 256; ++j) ASSERT_EQ(split.buffers[5][j], whole.buffers[5][half * 256 + j]);
        setRows(split, {{kOpGain, 6, kRch, 999, 1}});  // another script
        split.run();
    }
}

TEST(FirOperators, GainZeroIsSilenceButTheDelayLineStillShifts) {
    EngineHarness muted, live;
    for (EngineHarness* h : {&muted, &live}) {
        h->n = 512;
        for (int c = 0; c < h->n; ++c) h->taps[c] = 0.001f * static_cast<float>((c * 37) % 101 - 50);
        rampInputs(*h);
    }
    setRows(muted, {{kOpFir1, 5, kLch, 999, 0}});
    setRows(live, {{kOpFir1, 5, kLch, 999, 1}});
    muted.run();
    live.run();
    for (int j = 0; j < muted.n; ++j) ASSERT_EQ(muted.buffers[5][j], 0.0f);
    EXPECT_TRUE(sameBits(muted.state.firbuf1.data(), live.state.firbuf1.data(), kFirDelayLength));

    // From the next block on, with p1 = 1, the muted filter answers as if it had
    // played all along.
    for (EngineHarness* h : {&muted, &live}) {
        for (int j = 0; j < h->n; ++j) h->buffers[kLch][j] = std::sin(0.01f * static_cast<float>(j));
        setRows(*h, {{kOpFir1, 5, kLch, 999, 1}});
        h->run();
    }
    EXPECT_TRUE(sameBits(muted.buffers[5].data(), live.buffers[5].data(), 512));
}

TEST(FirOperators, UnitImpulseTapsDelayByHalfABlockAndTheTwoFiltersKeepSeparateLines) {
    EngineHarness h;
    h.n = 512;
    h.taps[256] = 1.0f;
    std::vector<float> previousLeft(512, 0.0f), previousRight(512, 0.0f);
    setRows(h, {{kOpFir1, kLch, kLch, 999, 1}, {kOpFir2, kRch, kRch, 999, 1}});  // in place
    for (int block = 0; block < 3; ++block) {
        std::vector<float> left(512), right(512);
        for (int j = 0; j < 512; ++j) {
            left[j] = std::sin(0.05f * static_cast<float>(block * 512 + j));
            right[j] = -0.5f * left[j];
        }
        std::copy(left.begin(), left.end(), h.buffers[kLch].begin());
        std::copy(right.begin(), right.end(), h.buffers[kRch].begin());
        h.run();
        for (int j = 0; j < 512; ++j) {
            const float wantLeft = j < 256 ? previousLeft[j + 256] : left[j - 256];
            const float wantRight = j < 256 ? previousRight[j + 256] : right[j - 256];
            ASSERT_EQ(h.buffers[kLch][j], wantLeft) << "block " << block << " sample " << j;
            ASSERT_EQ(h.buffers[kRch][j], wantRight) << "block " << block << " sample " << j;
        }
        previousLeft = left;
        previousRight = right;
    }
}

TEST(ReadoutOperators, AveAndPhaseFillTheReadoutsAndPassThePreviousResultOn) {
    struct Case {
        const char* name;
        std::initializer_list<Row> rows;
        float val1, val2, val3;  // expected, up to the rounding of 512 float additions
    };
    const float meanOfRamp = -1.0f / 512.0f;  // the ramp -1 + 2j/512 over 512 samples
    const float phaseOfLast =
        static_cast<float>(static_cast<double>(std::atan2(-1.0f + 2.0f * 511.0f / 512.0f, 0.5f - 0.511f)) *
                           114.59155902616465);
    const Case cases[] = {
        {"ave 2 of a constant is the constant", {{kOpAve, 99, 8, 999, 2}}, 0, 0.3f, 0},
        {"ave 1 of the ramp is its mean", {{kOpAve, 99, kLch, 999, 1}}, meanOfRamp, 0, 0},
        {"two aves on one readout add their means", {{kOpAve, 99, kLch, 999, 3}, {kOpAve, 99, 8, 999, 3}}, 0, 0,
         meanOfRamp + 0.3f},
        {"ave 4 changes nothing", {{kOpAve, 99, kLch, 999, 4}}, 0, 0, 0},
        {"phase after mul reads the operands mul read last", {{kOpMul, 5, kLch, kRch}, {kOpPhase, 99, 999, 999}}, 0,
         0, phaseOfLast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        rampInputs(h);
        h.fill(8, 0.3f);
        setRows(h, c.rows);
        h.run();
        EXPECT_NEAR(h.state.val1, c.val1, 1e-5);
        EXPECT_NEAR(h.state.val2, c.val2, 1e-5);
        EXPECT_NEAR(h.state.val3, c.val3, 1e-5);
    }
}

TEST(ReadoutOperators, DestinationOfAveOrPhaseGetsThePreviousResultForTheWholeBlock) {
    for (int32_t op : {kOpAve, kOpPhase}) {
        EngineHarness h;
        rampInputs(h);
        setRows(h, {{kOpMul, 5, kLch, kRch}, {op, 6, kLch, 999, 1}});
        h.run();
        const float last = h.buffers[kLch][h.n - 1] * h.buffers[kRch][h.n - 1];
        for (int j = 0; j < h.n; ++j) ASSERT_EQ(h.buffers[6][j], last) << "opcode " << op;
    }
}

}  // namespace
}  // namespace scopelab::testing
