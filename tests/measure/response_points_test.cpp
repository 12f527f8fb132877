/*
 * Drives the point capture from a single thread, then checks the arithmetic that turns a point set
 * into a curve. Points go in through record() one index at a time, and latest() is asked after
 * each stretch what a reader would get, so the order of the calls is itself the test. The curve
 * tests skip the capture: they build sets and curves by hand and pass them to curveOf,
 * interpolateAt and compareResponses.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "measure/response_curve.h"
#include "measure/response_points.h"

namespace scopelab {
namespace {

// Records points first..last of a 50-point curve, point k at 100 + k Hz with
// magnitude `level`.
void sweep(ResponsePointCapture& capture, int first, int last, float level, int32_t rate = 96000) {
    for (int k = first; k <= last; ++k) capture.record(k, 50, 100.0f + k, level, 0.0f, false, rate, 512);
}

// A slot counts as measured once its frequency is above zero, which holds for point 0 too because
// sweep() starts at 100 Hz.
int measured(const ResponsePointSet& set) {
    int n = 0;
    for (int k = 0; k < set.steps; ++k) n += set.hz[k] > 0;
    return n;
}

TEST(ResponsePointCapture, HandsOverTheLatestWholeSweepAndTheFirstPointsUntilThen) {
    ResponsePointCapture capture;
    sweep(capture, 1, 49, 1.0f);  // the first sweep after start-up lacks point 0
    EXPECT_FALSE(capture.latest().complete);
    EXPECT_EQ(measured(capture.latest()), 49);

    // All 50 slots are now filled, yet the set is not complete: 0 to 9 hold level 2 and 10 to 49
    // still hold level 1. Complete means one sweep, not merely no gaps.
    sweep(capture, 0, 9, 2.0f);  // the next sweep: the earlier points stay beyond it
    EXPECT_FALSE(capture.latest().complete);
    EXPECT_EQ(measured(capture.latest()), 50);
    EXPECT_EQ(capture.latest().mag[5], 2.0f);
    EXPECT_EQ(capture.latest().mag[20], 1.0f);

    sweep(capture, 10, 49, 2.0f);
    const ResponsePointSet& whole = capture.latest();
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.rate, 96000);
    EXPECT_EQ(whole.steps, 50);
    EXPECT_EQ(whole.mag[49], 2.0f);

    sweep(capture, 0, 30, 3.0f);  // a sweep under way changes nothing handed over
    EXPECT_EQ(capture.latest().mag[0], 2.0f);
    sweep(capture, 31, 49, 3.0f);
    EXPECT_EQ(capture.latest().mag[0], 3.0f);
    EXPECT_TRUE(capture.latest().complete);

    // The complete 96000 Hz set is not kept as a fallback here: only the five new points count.
    sweep(capture, 0, 4, 4.0f, 48000);  // a new rate is a new measurement
    EXPECT_FALSE(capture.latest().complete);
    EXPECT_EQ(capture.latest().rate, 48000);
    EXPECT_EQ(measured(capture.latest()), 5);
}

TEST(ResponsePointCapture, IgnoresIndicesOutsideTheCurve) {
    ResponsePointCapture capture;
    capture.record(-1, 50, 100, 1, 0, false, 96000, 512);
    capture.record(50, 50, 100, 1, 0, false, 96000, 512);
    // Index 600 lies within its 700 steps, so it is the capture's own limit that rejects it.
    capture.record(600, 700, 100, 1, 0, false, 96000, 512);
    EXPECT_EQ(capture.latest().steps, 0);
}

TEST(ResponseCurve, UsesTrueFrequenciesBelowHalfTheRateSortedWithUnits) {
    ResponsePointSet set;
    set.rate = 1000, set.block = 512, set.steps = 4;
    set.hz = {300.0f, 100.0f, 600.0f, 0.0f};  // 600 Hz is above half the rate; point 3 was never measured
    set.mag = {0.5f, -1.0f, 0.0f, 0.0f};
    set.pha = {0.25f, -0.5f, 0.0f, 0.0f};
    // The 600 Hz point is marked calibrated but dropped from the curve, so the summary counts only
    // 300 Hz: 1 of 2.
    set.calibrated = {1, 0, 1, 0};
    ResponseSummary summary;
    const ResponseCurve curve = curveOf(set, &summary);
    ASSERT_EQ(curve.size(), 2u);
    // Magnitude scales by 20 and phase by 360: -1.0 gives -20 dB and -0.5 gives -180 degrees.
    EXPECT_EQ(curve[0].hz, 100);
    EXPECT_EQ(curve[0].db, -20);
    EXPECT_EQ(curve[0].degrees, -180);
    EXPECT_EQ(curve[1].db, 10);
    EXPECT_EQ(curve[1].degrees, 90);
    EXPECT_EQ(summary.calibrationText(), "on for 1 of 2 points");
}

TEST(ResponseCurve, InterpolatesInLogFrequencyThePhaseTheShortWayRound) {
    const ResponseCurve reference{{100, 0, 170}, {10000, 20, -170}};
    struct Case {
        double hz;
        bool inside;
        double db, degrees;
    } cases[] = {
        {1000, true, 10, 180},        // the geometric middle; 170 -> -170 through 180
        {100, true, 0, 170},          {10000, true, 20, -170},
        {100 * (1 - 1e-7), true, 0, 170},  // printed with fewer digits
        {99, false, 0, 0},            {10001, false, 0, 0},
    };
    for (const Case& c : cases) {
        ResponseRow r;
        ASSERT_EQ(interpolateAt(reference, c.hz, r), c.inside) << c.hz;
        if (!c.inside) continue;
        EXPECT_NEAR(r.db, c.db, 1e-9) << c.hz;
        // The difference is wrapped because 180 and -180 are the same phase.
        EXPECT_NEAR(std::fabs(wrapDegrees(r.degrees - c.degrees)), 0, 1e-9) << c.hz;
    }
}

TEST(ResponseCurve, CompareLeavesOutPointsOutsideTheReferenceAndWrapsThePhase) {
    const ResponseCurve reference{{100, -3, 170}, {1000, -3, 170}};
    const ResponseCurve measured{{50, 0, 0}, {200, 1, -170}, {1000, -3, 170}, {2000, 0, 0}};
    const ResponseCurve d = compareResponses(measured, reference);
    // 50 and 2000 Hz lie outside 100 to 1000 and are dropped, not extrapolated.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].hz, 200);
    EXPECT_NEAR(d[0].db, 4, 1e-12);
    EXPECT_NEAR(d[0].degrees, 20, 1e-12);  // -170 - 170 = -340, that is 20
    EXPECT_EQ(d[1].db, 0);
    EXPECT_EQ(d[1].degrees, 0);
}

}  // namespace
}  // namespace scopelab
