// The precise detector through the built-in loopback, as a user drives it:
// scripts of every measuring shape read the exact response uncalibrated,
// points that cannot be trusted are flagged, and the reference is always a
// complete raw sweep of the same plan and path.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "audio/offline_library.h"
#include "base/popup_tables.h"
#include "engine/detector_rows.h"
#include "export/response_export.h"
#include "measure/precise_response.h"
#include "script/compiler.h"
#include "tests/support/fed_detector.h"
#include "views/speana.h"
#include "tests/measure/precise_loopback.h"

namespace scopelab {
namespace {

// The loopback returns each block one block later: the phase of a delay of
// `block` samples.
double delayPhase(double hz, int32_t rate, int32_t block) {
    return std::remainder(-360.0 * hz * block / rate, 360.0);
}

TEST(PreciseDetector, UncalibratedCableReadsTheSentToneWithTheLoopDelaysPhase) {
    struct Case {
        const char* what;
        std::string script;
        std::string before;  // a script run for a while first, or empty
        double db;
    };
    const Case cases[] = {
        {"example 1", measuring("Lch=gain(Lo_I,1)"), "", 0.0},
        {"a gain in the sent path", measuring("Lch=gain(Lo_I,0.5)"), "", 20 * std::log10(0.5)},
        {"phases left by sines on both channels", measuring("Lch=gain(Lo_I,1)"),
         "A=sin(1000,1)\nB=sin(3000,2)\nch1=gain(A,1)\n", 0.0},
        {"the tones' roles swapped (the sent tone on channel 1)",
         "Lo_I=tg(50,1)\nLo_Q=tg(50,2)\nDet_Q=mul(Lch,Lo_Q)\nDet_I=mul(Lch,Lo_I)\nLch=gain(Lo_I,1)\n"
         "dummy=ave(Det_I,2)\ndummy=ave(Det_Q,1)\nfresp(0.160,0)\n",
         "", 0.0},
        {"a DC offset on the returning input",
         "One=cos(0,2)\nDc=gain(One,0.25)\nLo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\n"
         "Det_Q=mul(Lo_Q,Lch)\nLch=add(Lo_I,Dc)\ndummy=ave(Det_I,2)\ndummy=ave(Det_Q,1)\nfresp(0.160,0)\n",
         "", 0.0},
    };
    for (const Case& c : cases) {
        PreciseLoopback loop;
        if (!c.before.empty()) {
            loop.compile(c.before);
            loop.run(777);
        }
        loop.compile(c.script);
        loop.runTwoSweeps();
        const PreciseResponse r = loop.response();
        ASSERT_TRUE(r.available) << c.what;
        EXPECT_EQ(r.rows.size(), 50u) << c.what;
        EXPECT_TRUE(r.flagged.empty()) << c.what << ": " << r.flaggedText();
        EXPECT_NEAR(r.loopDelay, 512.0, 0.01) << c.what;
        for (const PreciseRow& row : r.rows) {
            EXPECT_NEAR(row.db, c.db, 1e-3) << c.what << " at " << row.hz;
            EXPECT_NEAR(std::remainder(row.degrees - delayPhase(row.hz, 96000, 512), 360.0), 0.0, 1e-2)
                << c.what << " at " << row.hz;
        }
    }
}

TEST(PreciseDetector, PointsThatCannotBeTrustedAreFlaggedAndNeverWritten) {
    struct Case {
        const char* what;
        int32_t rate, block;
        std::string before;  // run for one block first, or empty
        std::string script;
        uint16_t flag;
    };
    const std::string example1 = measuring("Lch=gain(Lo_I,1)");
    const Case cases[] = {
        {"inten 0: no settled window", 96000, 512, "", measuring("Lch=gain(Lo_I,1)", "fresp(0,0)"),
         precise_flags::kShortWindow},
        {"a dwell shorter than the delay plus one block", 48000, 2048, "",
         measuring("Lch=gain(Lo_I,1)", "fresp(0.1,0)"), precise_flags::kShortWindow},
        // A sine that turns channel 2 by three quarters in one block puts its
        // tone in phase with channel 1's.
        {"tones in phase", 96000, 512, "A=sin(140.625,2)\n", example1, precise_flags::kDegenerate},
    };
    for (const Case& c : cases) {
        PreciseLoopback loop(c.rate, c.block);
        if (!c.before.empty()) {
            loop.compile(c.before);
            loop.run(1);
        }
        loop.compile(c.script);
        loop.runTwoSweeps();
        const PreciseResponse r = loop.response();
        EXPECT_TRUE(r.available) << c.what;
        EXPECT_TRUE(r.rows.empty()) << c.what;
        ASSERT_FALSE(r.flagged.empty()) << c.what;
        for (const PreciseRow& row : r.flagged) EXPECT_EQ(row.flags & c.flag, c.flag) << c.what << " " << row.hz;
        // The outputs write no row of them, and say why.
        const ResponseShown shown = showResponse(loop.osc().responsePoints().latest(), r, std::nullopt, false);
        const Status rows = hasRowsToWrite(shown, "x.frd");
        EXPECT_FALSE(rows.ok()) << c.what;
        EXPECT_NE(rows.message().find(preciseFlagText(c.flag)), std::string::npos) << rows.message();
    }
}

TEST(PreciseDetector, ACompileDuringADwellFlagsThatPointOnly) {
    PreciseLoopback loop;
    loop.compile(measuring("Lch=gain(Lo_I,1)"));
    loop.runToSweepStart();
    loop.run(31 * 10 + 15);  // in the middle of point 10's dwell
    loop.compile(measuring("Lch=gain(Lo_I,0.5)"));
    loop.runToSweepStart();
    const PreciseResponse r = loop.response();
    ASSERT_EQ(r.flagged.size(), 1u) << r.flaggedText();
    EXPECT_EQ(r.flagged[0].flags, precise_flags::kNetworkChanged);
    EXPECT_EQ(r.rows.size(), 49u);
    EXPECT_NE(r.flaggedText().find("script compiled during the point"), std::string::npos);
}

TEST(PreciseDetector, TheReferenceIsTheLastCompleteRawSweep) {
    PreciseLoopback loop;
    loop.compile(measuring("Lch=gain(Lo_I,1)"));
    // Before any sweep is complete there is nothing to calibrate against.
    loop.run(800);
    loop.osc().cal();
    EXPECT_EQ(loop.response().calibration, PreciseCalibration::kNoReference);
    loop.osc().cal();

    loop.runTwoSweeps();
    loop.osc().cal();  // on: the cable's complete sweep
    loop.compile(measuring("Lch=gain(Lo_I,0.5)"));
    loop.run(31 * 20);
    // Off and on again mid-sweep: the reference is a raw sweep again (here
    // the cable's, the latest complete one), never the calibrated curve.
    loop.osc().cal();
    loop.osc().cal();
    loop.run(31 * 5);
    loop.osc().cal();
    loop.osc().cal();  // and once more, toggled within the sweep being measured
    loop.runTwoSweeps();
    const PreciseResponse r = loop.response();
    EXPECT_EQ(r.calibration, PreciseCalibration::kApplied);
    EXPECT_EQ(r.calibrationText(), "on");
    ASSERT_EQ(r.rows.size(), 50u);
    for (const PreciseRow& row : r.rows) {
        EXPECT_NEAR(row.db, 20 * std::log10(0.5), 1e-3) << row.hz;
        EXPECT_NEAR(row.degrees, 0.0, 1e-2) << row.hz;
    }
}

TEST(PreciseDetector, AReferenceOfAnotherPlanOrPathIsSaidAndNotApplied) {
    struct Case {
        const char* what;
        void (*change)(PreciseLoopback&);
        PreciseCalibration expected;
        const char* said;
    };
    const Case cases[] = {
        {"another rate", [](PreciseLoopback& l) { l.setRateAndBlock(48000, 512); }, PreciseCalibration::kOtherPlan,
         "the reference was taken at 96000 Hz, block 512, 50 steps"},
        {"another block length", [](PreciseLoopback& l) { l.setRateAndBlock(96000, 1024); },
         PreciseCalibration::kOtherPlan, "the reference was taken at 96000 Hz, block 512, 50 steps"},
        {"other steps", [](PreciseLoopback& l) { l.compile(measuring("Lch=gain(Lo_I,1)") + "Lo_I=tg(40,2)\nLo_Q=tg(40,1)\n"); },
         PreciseCalibration::kOtherPlan, "50 steps"},
        {"another input device", [](PreciseLoopback& l) { l.controls().popup.selectTag(7); },
         PreciseCalibration::kOtherPath, "the devices changed"},
        {"the same plan compiled again", [](PreciseLoopback& l) { l.compile(measuring("Lch=gain(Lo_I,0.5)")); },
         PreciseCalibration::kApplied, ""},
    };
    for (const Case& c : cases) {
        PreciseLoopback loop;
        loop.compile(measuring("Lch=gain(Lo_I,1)"));
        loop.runTwoSweeps();
        loop.osc().cal();
        c.change(loop);
        loop.osc().start();
        loop.runTwoSweeps();
        const PreciseResponse r = loop.response();
        EXPECT_EQ(r.calibration, c.expected) << c.what;
        EXPECT_NE(r.calibrationText().find(c.said), std::string::npos) << c.what << ": " << r.calibrationText();
        // Every output says it: the FRD's comments and the report's title.
        const ResponseShown shown = showResponse(loop.osc().responsePoints().latest(), r, std::nullopt, false);
        const auto comments = frdComments(shown, 0);
        EXPECT_NE(comments[1].find(r.calibrationText()), std::string::npos) << c.what;
        EXPECT_NE(reportTitle(shown, 0).find(r.calibrationText()), std::string::npos) << c.what;
    }
}

// A dropout or a restart moves the loop's delay; the calibration reference
// still applies, moved onto the new path, when the known latency explains the
// move within kExplainedDelay samples, and only then.
TEST(PreciseResponse, AReferenceOnAnotherPathAppliesWhenTheKnownLatencyExplainsTheDelay) {
    auto sweepOn = [](uint64_t path, double delay, PathLatency latency) {
        PreciseSweep s;
        s.rate = 48000, s.block = 512, s.steps = 50, s.inten = 15;
        s.complete = true;
        s.path = path;
        s.measuredDelay = delay;
        s.loopDelay = delay;
        s.knownLatency = latency;
        for (int32_t k = 0; k < s.steps; ++k) {
            PrecisePoint& p = s.points[static_cast<size_t>(k)];
            p.hz = static_cast<float>(10 * std::pow(2400.0, k / 50.0));
            const double turns = -p.hz * delay / s.rate;
            p.re = std::cos(2 * M_PI * turns);
            p.im = std::sin(2 * M_PI * turns);
            p.windowStart = 3840, p.windowLength = 3840;
        }
        return s;
    };
    const PathLatency before{true, 2048, 512, 1024, 7};
    PathLatency later = before;
    later.pacer += 512;  // the slack a dropout grew
    PathLatency otherDevices = later;
    otherDevices.devices = 8;
    struct Case {
        const char* what;
        PathLatency latency;
        double delay;
        PreciseCalibration expected;
    };
    const Case cases[] = {
        {"the move known", later, 3584.0 + 512, PreciseCalibration::kApplied},
        {"a move the latency does not explain", later, 3584.0 + 512.05, PreciseCalibration::kOtherPath},
        {"no move at all", before, 3584.0, PreciseCalibration::kApplied},
        {"other devices", otherDevices, 3584.0 + 512, PreciseCalibration::kOtherPath},
        {"the latency not known", PathLatency{}, 3584.0 + 512, PreciseCalibration::kOtherPath},
    };
    const PreciseSweep reference = sweepOn(1, 3584.0, before);
    for (const Case& c : cases) {
        const PreciseResponse r = preciseResponse(sweepOn(2, c.delay, c.latency), true, &reference);
        EXPECT_EQ(r.calibration, c.expected) << c.what << ": " << r.calibrationText();
        if (c.expected != PreciseCalibration::kApplied) continue;
        EXPECT_EQ(r.calibrationAlignedBy, c.latency.total() - before.total()) << c.what;
        // Said where the known latency moved; plain "on" where it did not.
        if (r.calibrationAlignedBy != 0) {
            EXPECT_NE(r.calibrationText().find("aligned by " + std::to_string(r.calibrationAlignedBy) + " frames"),
                      std::string::npos)
                << r.calibrationText();
        } else {
            EXPECT_EQ(r.calibrationText(), "on") << c.what;
        }
        ASSERT_EQ(r.rows.size(), 50u) << c.what;
        for (const PreciseRow& row : r.rows) {
            EXPECT_NEAR(row.db, 0.0, 1e-9) << c.what << " " << row.hz;
            EXPECT_NEAR(row.degrees, 0.0, 1e-6) << c.what << " " << row.hz;
        }
        EXPECT_EQ(r.latencyInPhase(), 0) << c.what;
    }
}

TEST(PreciseDetector, FindsTheMeasuringShapeOfAnyScript) {
    struct Case {
        const char* script;
        bool found;
        int32_t inPhaseChannel;
        bool sent;
        int32_t firs;
    };
    const Case cases[] = {
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\nLch=gain(Lo_I,1)\n", true, 2, true,
         0},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_Q=mul(Lo_Q,Lch)\nDet_I=mul(Lch,Lo_I)\nF=fir1(Lo_I,1)\nRch=gain(F,1)\n",
         true, 2, true, 1},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Rch)\nDet_Q=mul(Lo_Q,Rch)\n", true, 2, false, 0},
        // Not a measuring shape: one tone, two tones on one channel, the
        // input rewritten between the rows, a tone changed before its row.
        {"Lo_I=tg(50,2)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_I,Lch)\n", false, 0, false, 0},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,2)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n", false, 0, false, 0},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nLch=gain(Lch,2)\nDet_Q=mul(Lo_Q,Lch)\n", false, 0, false,
         0},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nLch=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n", false, 0, false, 0},
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nLo_I=gain(Lo_I,2)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n", false, 0,
         false, 0},
    };
    for (const Case& c : cases) {
        BufferNameTable names;
        names.setFixedNames();
        CommandTable table;
        int32_t spesw = 0, inten = 0;
        CompileTarget target{names, table, spesw, inten, 96000, 512, [](int32_t) {}};
        const CompileResult result = compileScript(c.script, target);
        ASSERT_TRUE(result.ok()) << c.script << result.message;
        const DetectorRows rows = findDetectorRows(table);
        EXPECT_EQ(rows.found, c.found) << c.script;
        if (!c.found) continue;
        EXPECT_EQ(rows.inPhaseChannel, c.inPhaseChannel) << c.script;
        EXPECT_EQ(rows.toneSent, c.sent) << c.script;
        EXPECT_EQ(rows.sentFirRows, c.firs) << c.script;
    }
}

// The detector on its own (tests/support/fed_detector.h); the path changes
// (a dropout) in the middle of point 3.
TEST(PreciseDetector, ADropoutFlagsItsSweepFromThePointItTouchedOnAndTheNextSweepIsWhole) {
    testing::FedDetector fed;
    constexpr int32_t kBlock = testing::FedDetector::kBlock, kSteps = testing::FedDetector::kSteps;
    PreciseDetector& detector = fed.detector;
    const uint64_t& path = fed.path;
    auto sweep = [&](bool dropout) {
        fed.sweep([&](int32_t k, int32_t count, DetectorBlock&) {
            if (dropout && k == 3 && count == 4) ++fed.path;
        });
    };
    sweep(false);
    sweep(true);
    const PreciseSweep& touched = detector.latest();
    ASSERT_TRUE(touched.complete);
    // The points after it ran on another path than the sweep's first: not
    // comparable with them, so flagged too.
    for (int32_t k = 0; k < kSteps; ++k) {
        EXPECT_EQ(touched.points[k].flags, k >= 3 ? precise_flags::kDropout : 0) << k;
    }
    sweep(false);
    const PreciseSweep& whole = detector.latest();
    EXPECT_EQ(whole.path, path);
    for (int32_t k = 0; k < kSteps; ++k) {
        const PrecisePoint& p = whole.points[k];
        EXPECT_TRUE(p.precise()) << k;
        EXPECT_NEAR(std::abs(std::complex<double>(p.re, p.im)), 0.5, 1e-6) << k;
        EXPECT_NEAR(p.offset, 0.0, 1e-6);
    }
    EXPECT_NEAR(whole.loopDelay, kBlock, 0.01);
}

}  // namespace
}  // namespace scopelab

namespace scopelab {
namespace {

// A reference that heard nothing (the loop not yet wired when it was taken)
// cannot calibrate: its points are flagged, never divided by.
TEST(PreciseDetector, ASilentReferencePointFlagsThePoint) {
    PreciseSweep sweep, reference;
    for (PreciseSweep* s : {&sweep, &reference}) {
        s->rate = 48000, s->block = 512, s->steps = 3, s->complete = true, s->path = 7;
        for (int k = 0; k < 3; ++k) s->points[k].hz = 10.0f * static_cast<float>(k + 1);
    }
    for (int k = 0; k < 3; ++k) sweep.points[k].re = 0.5;
    reference.points[0].re = 1.0;  // points 1 and 2 heard nothing
    const PreciseResponse r = preciseResponse(sweep, true, &reference);
    EXPECT_EQ(r.calibration, PreciseCalibration::kApplied);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_NEAR(r.rows[0].db, 20 * std::log10(0.5), 1e-12);
    ASSERT_EQ(r.flagged.size(), 2u);
    for (const PreciseRow& row : r.flagged) EXPECT_EQ(row.flags, precise_flags::kSilentReference);
    EXPECT_NE(r.flaggedText().find("nothing came back at the reference point"), std::string::npos);
}

}  // namespace
}  // namespace scopelab

namespace scopelab {
namespace {

// A loop delay whole blocks below the latency the cards stated: the output
// started earlier than its pacer counted, and the sweep's record says what
// the path really held; a delay at or above it leaves the record alone.
TEST(PreciseDetector, AKnownLatencyAboveTheMeasuredLoopDelayIsPutRight) {
    struct Case {
        const char* what;
        PathLatency stated;
        int64_t recorded;
    };
    const Case cases[] = {
        {"two blocks too many in the pacer", PathLatency{true, 1024, 0, 512, 1}, 512},
        {"what the loop holds", PathLatency{true, 0, 0, 512, 1}, 512},
        {"less than the loop holds (the rest is the device's)", PathLatency{true, 0, 0, 256, 1}, 256},
    };
    for (const Case& c : cases) {
        testing::FedDetector fed;
        auto stated = [&](int32_t, int32_t, DetectorBlock& b) { b.knownLatency = c.stated; };
        fed.sweep(stated);
        fed.sweep(stated);
        const PreciseSweep& s = fed.detector.latest();
        ASSERT_TRUE(s.complete) << c.what;
        EXPECT_NEAR(s.loopDelay, testing::FedDetector::kBlock, 0.01) << c.what;
        EXPECT_EQ(s.knownLatency.total(), c.recorded) << c.what;
    }
}

}  // namespace
}  // namespace scopelab
