// The signal generators on their defining cases.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/generators.h"
#include "script/command_rows.h"
#include "tests/engine/engine_harness.h"

namespace scopelab::testing {
namespace {

// Runs small command tables through EngineHarness and compares the generated samples with the
// standard sine and cosine, and the phases, sweep frequencies and sweep index with worked values.
// The engine state lives in the harness and carries over from run to run, while the cycle
// variables are made afresh for each run, so many tests depend on the order of their blocks. The
// sweeping generators take a step only after their flag has been cleared, which stepBlock does
// before it runs a block.
constexpr double kTurn = 6.283185307179586;

TEST(SineGenerator, ThousandHertzAt96000StepsATurnIn96SamplesAndWrapsAtThe96th) {
    EngineHarness h;
    // At 1000 Hz a turn takes 96000 / 1000 = 96 samples, so 95 samples stop one increment short of
    // the wrap.
    h.n = 95;
    h.row(kOpSin, 5, 999, 999, 1000, 1);
    h.run();
    const double increment = 1000.0 * kTurn / 96000.0;
    EXPECT_NEAR(h.state.ph1, 95 * increment, 1e-12);  // not wrapped yet
    for (int j = 0; j < 95; ++j) {
        // The phase advances before the sine is taken, so sample 0 already holds the sine of one
        // increment, hence j + 1.
        ASSERT_NEAR(h.buffers[5][j], std::sin(kTurn * (j + 1) / 96.0), 1e-6) << j;
    }
    h.n = 1;
    h.run();
    EXPECT_GE(h.state.ph1, 0.0);
    EXPECT_LT(h.state.ph1, 1e-12);  // the 96th sample took the turn off
}

TEST(SineGenerator, ChannelsRunIndependentlyButCommandsOnOneChannelShareItsPhase) {
    // Example 4's three tones, each equal bit for bit to the tone run alone.
    EngineHarness together;
    together.row(kOpSin, 5, 999, 999, 1000, 1);
    together.row(kOpSin, 6, 999, 999, 3000, 2);
    together.row(kOpSin, 7, 999, 999, 5000, 3);
    for (int block = 0; block < 3; ++block) together.run();
    const float frequencies[] = {1000, 3000, 5000};
    for (int c = 0; c < 3; ++c) {
        EngineHarness alone;
        alone.row(kOpSin, 5, 999, 999, frequencies[c], static_cast<float>(c + 1));
        for (int block = 0; block < 3; ++block) alone.run();
        EXPECT_EQ(alone.out(5), together.out(5 + c)) << frequencies[c];
    }

    // Two commands on channel 1: the second continues where the first left off.
    EngineHarness shared, single;
    shared.row(kOpSin, 5, 999, 999, 1000, 1);
    shared.row(kOpSin, 6, 999, 999, 1000, 1);
    shared.run();
    // One run of 1024 samples is the yardstick: sample j of the second command must equal its
    // sample 512 + j, since the first command has already moved the phase by 512 samples.
    single.n = 1024;
    single.row(kOpSin, 5, 999, 999, 1000, 1);
    single.run();
    for (int j = 0; j < 512; ++j) ASSERT_EQ(shared.buffers[6][j], single.buffers[5][512 + j]);
}

TEST(CosineGenerator, ChannelsOneAndTwoFormASineCosinePairOnTheirOwnPhases) {
    EngineHarness h;
    h.row(kOpCos, 5, 999, 999, 750, 1);
    h.row(kOpCos, 6, 999, 999, 750, 2);
    h.row(kOpCos, 7, 999, 999, 750, 3);
    h.run();
    // 750 Hz takes 128 samples a turn, so the block covers four whole turns. Channel 3 gives the
    // same cosine as channel 2.
    for (int j = 0; j < h.n; ++j) {
        const double phase = 750.0 * kTurn * (j + 1) / 96000.0;
        ASSERT_NEAR(h.buffers[5][j], std::sin(phase), 1e-5);
        ASSERT_NEAR(h.buffers[6][j], std::cos(phase), 1e-5);
        ASSERT_EQ(h.buffers[7][j], h.buffers[6][j]);
    }
    EXPECT_EQ(h.state.ph1, 0.0);  // "cos" leaves the shared phases alone
    EXPECT_GT(h.state.ph4, 0.0);
}

TEST(PulseGenerator, IsExactlyPlusOrMinusOneAwayFromTheZeroCrossings) {
    for (float channel : {1.0f, 2.0f, 3.0f}) {
        EngineHarness h;
        // The sine moves by up to 0.029 a sample near a crossing, more than the 0.0202 width of
        // the edge band, so a crossing can fall between two samples. 2048 samples hold about 9.4
        // turns, which gives enough crossings for some sample to land on an edge.
        h.n = 2048;
        h.row(kOpPulse, 5, 999, 999, 440, channel);
        h.run();
        const double shift = channel == 1 ? 0.0 : channel == 2 ? 1.5707963267948966 : -1.5707963267948966;
        int edges = 0;
        for (int j = 0; j < h.n; ++j) {
            const double s = std::sin(440.0 * kTurn * (j + 1) / 96000.0 + shift);
            const float y = h.buffers[5][j];
            if (std::fabs(s) > 0.0101) {
                ASSERT_EQ(y, s > 0 ? 1.0f : -1.0f) << "channel " << channel << " sample " << j;
            } else {
                ASSERT_LE(std::fabs(y), 1.0f);
                if (std::fabs(y) < 1.0f) ++edges;
            }
        }
        EXPECT_GT(edges, 0);  // the edges are steep, not vertical
    }
}

// Runs one block with the step flag cleared first, as a measurement point does.
void stepBlock(EngineHarness& h) {
    // All three flags are cleared so that the helper suits a generator on any channel. The
    // generator sets its flag again when it steps, which limits it to one step per call.
    h.state.chirpsw1 = h.state.chirpsw2 = h.state.chirpsw3 = 0;
    h.run();
}

TEST(TrackingGenerator, FiftyStepsAt96000RunFromTenHertzToJustBelowHalfTheRateThenRestart) {
    EngineHarness h;
    h.row(kOpTg, 5, 999, 999, 50, 1);
    stepBlock(h);
    EXPECT_NEAR(h.state.phch1, 11.85f, 0.01f);  // 10 * 4800^(1/50)
    EXPECT_EQ(h.state.netn, 1);
    h.run();  // no step without a cleared flag
    EXPECT_NEAR(h.state.phch1, 11.85f, 0.01f);
    // Each step multiplies the frequency by 4800^(1/50), about 1.185, so step 50 ideally reaches
    // 10 * 4800 = 48000. The stored float ends just below that, which keeps the fiftieth point in
    // the sweep.
    for (int step = 2; step <= 50; ++step) stepBlock(h);
    EXPECT_EQ(h.state.netn, 50);
    EXPECT_LT(h.state.phch1, 48000.0f);
    EXPECT_GT(h.state.phch1, 47999.0f);
    // The cycle variables are fresh on every run, so the count of 50 is reported again even in a
    // block that takes no step.
    const CycleVariables v = h.run();
    EXPECT_EQ(v.sweepPointCount, 50);

    // The 51st step passes half the rate; the next sample restarts the sweep.
    stepBlock(h);
    EXPECT_EQ(h.state.phch1, 10.0f);
    EXPECT_EQ(h.state.netn, 0);
    stepBlock(h);
    EXPECT_NEAR(h.state.phch1, 11.85f, 0.01f);
    EXPECT_EQ(h.state.netn, 1);
}

TEST(TrackingGenerator, OtherChannelsNeverCountButResetTheIndexAtEachRestart) {
    EngineHarness h;
    // A start value other than zero shows both halves of the rule: the two ordinary steps leave 7
    // alone, and the restart clears it.
    h.state.netn = 7;
    h.row(kOpTg, 5, 999, 999, 3, 2);  // 10, 168.7, 2846, then past half the rate
    for (int step = 0; step < 2; ++step) {
        stepBlock(h);
        EXPECT_EQ(h.state.netn, 7);
    }
    stepBlock(h);
    EXPECT_EQ(h.state.netn, 0);
    EXPECT_EQ(h.state.phch2, 10.0f);
}

TEST(TrackingGenerator, IndexNeverPassesTheLastResponsePointAndTheCountStaysInRange) {
    struct Case {
        float steps;
        int32_t count;
    };
    const Case cases[] = {{600, 512}, {-5, 0}, {511.9f, 511}, {1.0e30f, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        EngineHarness h;
        h.row(kOpTg, 5, 999, 999, c.steps, 1);
        h.state.netn = 510;
        // From 20 Hz two steps stay far below half the rate, so the restart can only come from the
        // index limit. With 1e30 steps the factor is practically 1, and the fall to 10 Hz shows
        // that a restart took place.
        h.state.phch1 = 20;
        stepBlock(h);
        EXPECT_EQ(h.state.netn, 511);
        const CycleVariables v = h.run();
        EXPECT_EQ(v.sweepPointCount, c.count);
        stepBlock(h);  // one more step would index 512: restart at 10 Hz
        EXPECT_EQ(h.state.netn, 0);
        EXPECT_EQ(h.state.phch1, 10.0f);
        // The restart sets the flag too, so the rest of the block stays at 10 Hz.
        EXPECT_EQ(h.state.chirpsw1, 1);
    }
}

TEST(TrackingGenerator, SweepPointCountIsTheTruncatedStepCountWithinTheResponseArrays) {
    // The fraction is cut off, not rounded: 50.9 gives 50. Converting NaN or an out-of-range float
    // to an integer is undefined in C++, so such values must be dealt with before the cast.
    const std::pair<float, int32_t> cases[] = {{50.9f, 50}, {0.5f, 0}, {-5, 0}, {512, 512}, {600, 512},
                                               {HUGE_VALF, 512}, {NAN, 0}, {-HUGE_VALF, 0}};
    for (auto [steps, count] : cases) EXPECT_EQ(sweepPointCount(steps), count) << steps;
}

TEST(ChirpGenerator, StepsTenHertzPerClearedFlagAndRestartsAtHalfTheRate) {
    EngineHarness h;
    h.rate = 48000;
    h.row(kOpChirp, 5, 999, 999, 0, 3);
    stepBlock(h);
    EXPECT_EQ(h.state.phch3, 10.0f);
    h.run();
    EXPECT_EQ(h.state.phch3, 10.0f);
    stepBlock(h);
    EXPECT_EQ(h.state.phch3, 20.0f);
    EXPECT_EQ(h.state.netn, 0);  // chirp leaves the sweep index alone
    // Setting the frequency directly saves some 2400 steps: half of 48000 is 24000, and 23995 + 10
    // passes it.
    h.state.phch3 = 23995.0f;
    stepBlock(h);  // 24005 reaches half the rate; the next sample is at 10 Hz
    EXPECT_EQ(h.state.phch3, 10.0f);
    // Channel 3 is shifted back by the rounded quarter turn.
    EXPECT_NEAR(h.buffers[5][h.n - 1], std::sin(h.state.ph3 - 1.570795), 1e-5);
}

TEST(Generators, ChannelOtherThanOneTwoThreePassesThePreviousResultAndAdvancesNothing) {
    for (int32_t op : {kOpSin, kOpCos, kOpPulse, kOpVfo, kOpChirp, kOpTg}) {
        // 1.5 shows that the channel is compared as it stands and not truncated to 1.
        for (float channel : {1.5f, 0.0f, 4.0f, -1.0f}) {
            EngineHarness h;
            h.fill(kLch, 0.25f);
            // 0.25 * 2 leaves 0.5 as the current result, and the generator row must store that
            // value unchanged in buffer 5.
            h.row(kOpGain, 99, kLch, 999, 2);  // current result 0.5
            h.row(op, 5, 999, 999, 1000, channel);
            const CycleVariables v = h.run();
            for (int j = 0; j < h.n; ++j) ASSERT_EQ(h.buffers[5][j], 0.5f) << "opcode " << op;
            EXPECT_EQ(h.state.ph1 + h.state.ph2 + h.state.ph3 + h.state.ph4 + h.state.ph5 + h.state.ph6, 0.0);
            EXPECT_EQ(h.state.phch1 + h.state.phch2 + h.state.phch3, 0.0f);
            EXPECT_EQ(h.state.netn, 0);
            EXPECT_EQ(v.sweepPointCount, 0);
        }
    }
}

TEST(VfoGenerator, ChoosesTheSliderBeforeTheChannelTest) {
    EngineHarness h;
    h.fill(kLch, 1.0f);
    h.row(kOpVfo, 99, 999, 999, 3, 1.5f);     // no channel, but chooses vol3
    // Selector 9 matches no slider, so the factor stays at the 2.0 of vol3, and an input of 1
    // gives 2.
    h.row(kOpVolume, 5, kLch, 999, 9);        // keeps the factor vfo chose
    h.run();
    EXPECT_EQ(h.buffers[5][0], h.volumes[2]);
}

TEST(Generators, RunawayPhasesAreWrappedFullyAndStayFinite) {
    struct Case {
        int32_t op;
        float p1;
    };
    // At 4e9 Hz the phase gains about 41667 turns a sample, so taking off a single turn would
    // never catch up. Negative frequencies drive the phase below zero instead.
    const Case cases[] = {{kOpSin, -1000}, {kOpSin, 4.0e9f}, {kOpPulse, -3.0e38f}, {kOpCos, -12345}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " at " + std::to_string(c.p1));
        EngineHarness h;
        h.row(c.op, 5, 999, 999, c.p1, 1);
        for (int block = 0; block < 50; ++block) {
            h.run();
            // The cosine generator keeps its own phases, so channel 1 is read from ph4 there and
            // from ph1 otherwise.
            const double phase = c.op == kOpCos ? h.state.ph4 : h.state.ph1;
            ASSERT_TRUE(std::isfinite(phase));
            ASSERT_GE(phase, 0.0);
            ASSERT_LE(phase, kTurn);
        }
    }
    // A negative frequency still gives the mirrored tone, with full precision
    // after a long run.
    EngineHarness h;
    h.row(kOpSin, 5, 999, 999, -1000, 1);
    for (int block = 0; block < 1000; ++block) h.run();
    // 999 blocks come before the one left in the buffer. At 1000 Hz a whole second is a whole
    // number of turns, so fmod can drop the seconds and keep the sine's argument small and exact.
    const double t0 = 999.0 * 512;
    for (int j = 0; j < h.n; ++j) {
        ASSERT_NEAR(h.buffers[5][j], -std::sin(kTurn * 1000.0 * std::fmod((t0 + j + 1) / 96000.0, 1.0)), 1e-5);
    }
}

TEST(Generators, FullWrapKeepsPhasesInsideTheTurn) {
    EXPECT_DOUBLE_EQ(wrapPhaseFully(-1.0, 6.0), 5.0);
    EXPECT_DOUBLE_EQ(wrapPhaseFully(13.5, 6.0), 1.5);
    // The remainder of -12 by 6 is -0.0 in fmod, and the wrap must return +0.
    EXPECT_FALSE(std::signbit(wrapPhaseFully(-12.0, 6.0)));
    // An infinite phase has no remainder and comes out as NaN, not as some value that looks valid.
    EXPECT_TRUE(std::isnan(wrapPhaseFully(HUGE_VAL, 6.0)));
}

}  // namespace
}  // namespace scopelab::testing
