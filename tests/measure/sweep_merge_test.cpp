// Complete sweeps merged point by point: when they may be, which points the
// merge takes from which sweep in either order, a sweep handed over again
// with more of it flagged, and what the outputs say of a merge.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "export/response_export.h"
#include "measure/sweep_merge.h"

namespace scopelab {
namespace {

constexpr int32_t kSteps = 50;
// A flag the merge has never heard of: it goes by PrecisePoint::precise() alone.
constexpr uint16_t kSomeFutureFlag = 0x4000;

// A complete sweep of a cable (H = 1) at 48000/512, numbered `number`, its
// points `flaggedFrom` .. `flaggedTo` flagged.
PreciseSweep sweep(uint64_t number, int32_t flaggedFrom = -1, int32_t flaggedTo = -1, double delay = 3584.0) {
    PreciseSweep s;
    s.rate = 48000;
    s.block = 512;
    s.steps = kSteps;
    s.complete = true;
    s.number = number;
    s.sequence = number - 1;
    s.path = 100 + number;  // a dropout before each sweep: the path moved every time
    s.devices = 7;
    s.settings = s.settingsEnd = 11;
    s.loopDelay = s.measuredDelay = delay;
    for (int32_t k = 0; k < kSteps; ++k) {
        PrecisePoint& p = s.points[static_cast<std::size_t>(k)];
        p.hz = static_cast<float>(10.0 * std::pow(1.15, k));
        p.re = 1.0 + 1e-9 * static_cast<double>(number);  // tells the sweeps apart
        p.windowStart = 4096;
        p.windowLength = 3584;
        if (k >= flaggedFrom && k <= flaggedTo) p.flags = kSomeFutureFlag;
    }
    return s;
}

TEST(SweepMerge, MergesOnlyFollowingSweepsOfOneMeasurementOnOneLoop) {
    struct Case {
        const char* what;
        void (*change)(PreciseSweep& later);
        const char* why;  // empty: mergeable
    };
    const Case cases[] = {
        {"the next sweep", [](PreciseSweep&) {}, ""},
        {"a delay 0.005 samples away", [](PreciseSweep& s) { s.measuredDelay += 0.005; }, ""},
        {"a delay 0.02 samples away", [](PreciseSweep& s) { s.measuredDelay += 0.02; }, "the loop delay moved"},
        {"a delay not known", [](PreciseSweep& s) { s.measuredDelay = -1; }, "a loop delay is not known"},
        {"a sweep begun between", [](PreciseSweep& s) { s.number += 1; }, "another sweep began between them"},
        {"another block", [](PreciseSweep& s) { s.block = 1024; }, "block 512"},
        {"other frequencies", [](PreciseSweep& s) { s.points[3].hz *= 1.01f; }, "point 3"},
        {"a control changed between", [](PreciseSweep& s) { s.settings = s.settingsEnd = 12; }, "a control changed"},
        {"a control changed during", [](PreciseSweep& s) { s.settingsEnd = 12; }, "a control changed"},
        {"other devices", [](PreciseSweep& s) { s.devices = 8; }, "the devices changed"},
        {"not complete", [](PreciseSweep& s) { s.complete = false; }, "not complete"},
    };
    for (const Case& c : cases) {
        const PreciseSweep earlier = sweep(4, 23, 49);
        PreciseSweep later = sweep(5);
        c.change(later);
        std::string why;
        EXPECT_EQ(mergeable(earlier, later, why), std::string(c.why).empty()) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;

        // A sweep that may not be merged is a whole new one.
        SweepMerge merge(SweepMerge::Keep::kFirst);
        merge.take(earlier);
        merge.take(later);
        if (!later.complete) {
            EXPECT_EQ(merge.result().sweep.number, 4u) << c.what;
            continue;
        }
        EXPECT_EQ(merge.result().sweeps().size(), std::string(c.why).empty() ? 2u : 1u) << c.what;
        EXPECT_EQ(merge.result().sweep.number, later.number) << c.what;
        EXPECT_EQ(merge.notMergedWhy(), std::string(c.why).empty() ? "" : why) << c.what;
    }
}

TEST(SweepMerge, TakesEachPointNotPreciseFromAnotherSweepInEitherOrder) {
    struct Case {
        SweepMerge::Keep keep;
        std::vector<PreciseSweep> sweeps;
        std::vector<uint64_t> from;  // by point runs: sweep of points 0..9, 10..22, 23..49
        int32_t notPrecise;
    };
    const Case cases[] = {
        // The --sweeps-th and its retakes: the first, its holes filled from the later ones.
        {SweepMerge::Keep::kFirst, {sweep(4, 23, 49), sweep(5, 0, 9)}, {4, 4, 5}, 0},
        {SweepMerge::Keep::kFirst, {sweep(4, 23, 49), sweep(5, 0, 49), sweep(6)}, {4, 4, 6}, 0},
        {SweepMerge::Keep::kFirst, {sweep(4, 10, 49), sweep(5, 10, 22)}, {4, 4, 5}, 13},
        // The window: the newest, its holes filled from the sweeps before it.
        {SweepMerge::Keep::kNewest, {sweep(4), sweep(5, 10, 22)}, {5, 4, 5}, 0},
        {SweepMerge::Keep::kNewest, {sweep(4, 23, 49), sweep(5)}, {5, 5, 5}, 0},
        {SweepMerge::Keep::kNewest, {sweep(3, 0, 9), sweep(4, 10, 22), sweep(5, 0, 22)}, {4, 3, 5}, 0},
        // No merge: the latest as it is.
        {SweepMerge::Keep::kLatest, {sweep(4), sweep(5, 10, 22)}, {5, 5, 5}, 13},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SweepMerge merge(cases[c].keep);
        for (const PreciseSweep& s : cases[c].sweeps) merge.take(s);
        const MergedSweep& m = merge.result();
        EXPECT_EQ(m.from[0], cases[c].from[0]) << "case " << c;
        EXPECT_EQ(m.from[10], cases[c].from[1]) << "case " << c;
        EXPECT_EQ(m.from[22], cases[c].from[1]) << "case " << c;
        EXPECT_EQ(m.from[23], cases[c].from[2]) << "case " << c;
        EXPECT_EQ(m.from[49], cases[c].from[2]) << "case " << c;
        EXPECT_EQ(m.notPrecise(), cases[c].notPrecise) << "case " << c;
        for (int32_t k = 0; k < kSteps; ++k) {
            const PrecisePoint& p = m.sweep.points[static_cast<std::size_t>(k)];
            if (p.precise()) {
                EXPECT_DOUBLE_EQ(p.re, 1.0 + 1e-9 * static_cast<double>(m.from[static_cast<std::size_t>(k)]))
                    << c << ": " << k;
            }
        }
        // What the sweeps say of dropouts is the newest's.
        EXPECT_EQ(m.sweep.number, cases[c].sweeps.back().number) << "case " << c;
    }
}

TEST(SweepMerge, ASweepHandedOverAgainWithMoreFlaggedIsMergedInItsPlace) {
    SweepMerge merge(SweepMerge::Keep::kNewest);
    merge.take(sweep(4, 40, 49));
    merge.take(sweep(5));
    EXPECT_EQ(merge.result().from[45], 5u);
    // A dropout found late flags points 30 to 49 of sweep 5: sweep 4's 30..39 stand in.
    merge.take(sweep(5, 30, 49));
    EXPECT_EQ(merge.result().from[35], 4u);
    EXPECT_EQ(merge.result().notPrecise(), 10);
    merge.take(sweep(5, 30, 49));  // the same again changes nothing
    EXPECT_EQ(merge.result().from[35], 4u);
    // A sweep below the first one asked for is not taken.
    merge.restart(SweepMerge::Keep::kFirst, 6);
    merge.take(sweep(6));
    EXPECT_TRUE(merge.empty());
    merge.take(sweep(7, 0, 3));
    EXPECT_EQ(merge.result().sweep.number, 7u);
}

TEST(SweepMerge, TheOutputsNameTheMergedSweepsAndAreUnchangedForOne) {
    const PreciseSweep reference = sweep(2);
    SweepMerge merge(SweepMerge::Keep::kFirst);
    merge.take(sweep(4, 23, 49));
    // Alone, a sweep reads as preciseResponse() reads it, in every comment line.
    const PreciseResponse alone = mergedResponse(merge.result(), true, &reference);
    const PreciseResponse plain = preciseResponse(sweep(4, 23, 49), true, &reference);
    const ResponsePointSet none;
    EXPECT_EQ(frdComments(showResponse(none, alone, std::nullopt, false), 0),
              frdComments(showResponse(none, plain, std::nullopt, false), 0));
    char expected[96];
    std::snprintf(expected, sizeof expected, "points 23 to 49 (%.1f to %.1f Hz)", sweep(4).points[23].hz,
                  sweep(4).points[49].hz);
    EXPECT_EQ(notPreciseText(alone), expected);

    merge.take(sweep(5, 0, 1));
    const PreciseResponse merged = mergedResponse(merge.result(), true, &reference);
    // Each sweep ran on a path a dropout had moved, on the reference's loop delay: calibrated.
    EXPECT_EQ(merged.calibration, PreciseCalibration::kApplied);
    EXPECT_EQ(merged.rows.size(), 50u);
    EXPECT_TRUE(merged.flagged.empty());
    EXPECT_EQ(notPreciseText(merged), "");
    const auto comments = frdComments(showResponse(none, merged, std::nullopt, false), 0);
    EXPECT_EQ(comments[1], "rate 48000 Hz, block 512, sweep steps 50, calibration on");
    EXPECT_EQ(comments[2], "points: sweeps 4 and 5 merged, 50 points");

    // A reference 0.02 samples away is another loop.
    PreciseSweep moved = reference;
    moved.measuredDelay += 0.02;
    EXPECT_EQ(mergedResponse(merge.result(), true, &moved).calibration, PreciseCalibration::kOtherPath);
}

}  // namespace
}  // namespace scopelab
