// The limits file and the verdict: the format's sections, open bounds and
// interpolation, every bad file refused with its line and reason, and known
// responses judged (a pass, a failure at one point, a flagged point, limits
// outside the measured range, THD and phase limits).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "export/limits_file.h"
#include "export/limits_verdict.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

// Parses limits that a test relies on. A failed read is recorded and gives back empty limits, as
// an ASSERT cannot be used in a function that returns a value and a failed result has no value to
// move out.
ResponseLimits parsed(const char* text) {
    Result<ResponseLimits> read = parseLimits(text);
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? std::move(read).value() : ResponseLimits{};
}

TEST(LimitsFile, ReadsTheSectionsOpenBoundsAndInterpolatesInLogFrequency) {
    // Section words match in any case, and lines before the first one belong to the magnitude
    // curve. In "100000 - 6" the dash stands alone and means no lower bound; it is a sign only
    // when joined to a number.
    const ResponseLimits limits = parsed(
        "\xEF\xBB\xBF* a line output\r\n"
        "# another comment\r\n"
        "10\t-1\t1\r\n"
        "1000, -3, 3\r\n"
        "100000 - 6\r\n"
        "\r\n"
        "PHASE\n"
        "10 -10 10\n"
        "100000 -30 30\n"
        "thd\n"
        "10 0.1\n"
        "100000 1\n"
        "Crosstalk\n"
        "10 -40\n"
        "100000 -80\n");
    ASSERT_EQ(limits.magnitude.points.size(), 3u);
    ASSERT_EQ(limits.phase.points.size(), 2u);
    ASSERT_EQ(limits.thd.points.size(), 2u);
    // Half way in log frequency is half way in value.
    const LimitPoint at100 = limits.magnitude.at(100);
    // 100 Hz is the middle of 10 and 1000 Hz in log frequency, so the lower bound is (-1 - 3) / 2
    // = -2.
    EXPECT_DOUBLE_EQ(*at100.lower, -2);
    EXPECT_DOUBLE_EQ(*at100.upper, 2);
    // A side open at either end of a stretch is open along it.
    const LimitPoint at10k = limits.magnitude.at(10000);
    EXPECT_FALSE(at10k.lower.has_value());
    // The upper side is closed at both ends of this stretch and still interpolates: (3 + 6) / 2 =
    // 4.5.
    EXPECT_DOUBLE_EQ(*at10k.upper, 4.5);
    // A point keeps its own bound, even though the stretch to its right is open on that side.
    EXPECT_DOUBLE_EQ(*limits.magnitude.at(1000).lower, -3);
    // THD and crosstalk lines hold one number, an upper bound. In the middle of the range they
    // give (0.1 + 1) / 2 = 0.55 and (-40 - 80) / 2 = -60.
    EXPECT_DOUBLE_EQ(*limits.thd.at(1000).upper, 0.55);
    EXPECT_DOUBLE_EQ(*limits.crosstalk.at(1000).upper, -60);
    EXPECT_FALSE(limits.crosstalk.at(1000).lower.has_value());
    // Both end frequencies belong to the curve; nothing is extended beyond them.
    EXPECT_TRUE(limits.phase.covers(10) && limits.phase.covers(100000));
    EXPECT_FALSE(limits.phase.covers(9.99) || limits.phase.covers(100001));

    // "magnitude" may name the first section; the others are optional.
    const ResponseLimits named = parsed("magnitude\n20 -1 1\n20000 -1 1\n");
    EXPECT_EQ(named.magnitude.points.size(), 2u);
    EXPECT_FALSE(named.phase.given() || named.thd.given() || named.crosstalk.given());
}

TEST(LimitsFile, ABadFileIsRefusedWithItsLineAndReason) {
    // A curve with too few points is noticed only when it ends. If another section follows, the
    // message names that section's line and the line where the curve began (5 and 3 here); at the
    // end of the file it names no line. An open bound is accepted in the magnitude curve, but not
    // on both sides of one line, and the phase and crosstalk rows refuse it.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "the file is empty"},
        {"* only\n# comments\n\n", "no limits, only comments and blank lines"},
        {"10 -1\n", "line 1: 2 values where a magnitude line has 3 (Hz, lower dB and upper dB)"},
        {"10 -1 1 2\n", "line 1: 4 values where a magnitude line has 3 (Hz, lower dB and upper dB)"},
        {"10 -1 1\n20 x 1\n", "line 2: \"x\" is not a number"},
        {"10 -1 1\n20 -1 inf\n", "line 2: \"inf\" is not a finite number"},
        {"0 -1 1\n", "line 1: the frequency 0 is not above 0 Hz"},
        {"10 -1 1\n10 -1 1\n", "line 2: the frequency 10 Hz does not rise above line 1's 10 Hz"},
        {"10 1 -1\n", "line 1: the lower limit 1 is above the upper -1"},
        {"10 - -\n", "line 1: no bound on either side"},
        {"10 -1 1\n", "the magnitude curve has 1 point: a curve needs two at least (its first and last frequency)"},
        {"10 -1 1\n20 -1 1\nphase\n10 -5 5\nthd\n10 1\n20 1\n",
         "line 5: the phase curve (from line 3) has 1 point: a curve needs two at least (its first and last "
         "frequency)"},
        {"10 -1 1\n20 -1 1\nphase\n10 - 5\n", "line 4: \"-\" (no bound) where this curve needs a number"},
        {"10 -1 1\n20 -1 1\nthd\n10 -0.5\n", "line 4: the most THD -0.5 % is below 0"},
        {"10 -1 1\n20 -1 1\nthd\n10 0.1 1\n", "line 4: 3 values where a thd line has 2 (Hz and the most THD in percent)"},
        {"10 -1 1\n20 -1 1\nphase\n10 -5 5\n20 -5 5\nphase\n", "line 6: the phase section again"},
        {"10 -1 1\n20 -1 1\ncrosstalk\n10 -80 -60\n",
         "line 4: 3 values where a crosstalk line has 2 (Hz and the most crosstalk in dB)"},
        {"10 -1 1\n20 -1 1\ncrosstalk\n10 -\n", "line 4: \"-\" (no bound) where this curve needs a number"},
        {"10 -1 1\n20 -1 1\nmagnitude\n", "line 3: the magnitude section again"},
        {"10 -1 1\n20 -1 1\nnoise\n",
         "line 3: \"noise\" is neither a number nor a section (magnitude, phase, thd, crosstalk)"},
        {"phase\n10 -5 5\n20 -5 5\n", "no magnitude curve (the lines before any section word)"},
        {"10 -1 1\n20,,-1 1\n", "line 2: an empty value between separators"},
        {"10 -1 1\n20 -1\x01 1\n", "line 2: a control byte 0x01 (not text) in a limit's line"},
        {"10 -1 1\n20 \xff -1 1\n", "line 2: bytes that are not UTF-8 text"},
    };
    for (const auto& c : cases) {
        const Result<ResponseLimits> read = parseLimits(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.message(), c.message) << c.text;
    }
    // The file's failures name it; its name (without the folder) names the limits.
    testing::TempDir dir;
    std::ofstream(dir.file("bad.lim")) << "10 -1 1\n20 1 -1\n";
    const Result<ResponseLimits> bad = readLimitsFile(dir.file("bad.lim"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), dir.file("bad.lim") + ": line 2: the lower limit 1 is above the upper -1");
    std::ofstream(dir.file("good.lim")) << "10 -1 1\n20 -1 1\n";
    const Result<ResponseLimits> good = readLimitsFile(dir.file("good.lim"));
    ASSERT_TRUE(good.ok()) << good.message();
    EXPECT_EQ(good->name, "good.lim");
    // Only the refusal of a folder is checked here, not its wording.
    EXPECT_FALSE(readLimitsFile(dir.path()).ok());
}

// A precise response of flat points at 100 Hz, 1 kHz and 10 kHz, a dB
// offset given at each.
PreciseResponse response(double db100, double db1k, double db10k) {
    PreciseResponse r;
    r.available = true;
    r.complete = true;
    int32_t index = 0;
    // The phase is set to -hz / 100, so the three points have -1, -10 and -100 degrees; the phase
    // limit case depends on these values.
    for (const auto& [hz, db] : {std::pair{100.0, db100}, std::pair{1000.0, db1k}, std::pair{10000.0, db10k}})
        r.rows.push_back({index++, hz, db, -hz / 100, 0, 0, 0, 0, false});
    return r;
}

// Takes over the unflagged rows only, so it has to run after a test has moved a point to the
// flagged list.
ResponseCurve rowsOf(const PreciseResponse& r) {
    ResponseCurve rows;
    for (const PreciseRow& p : r.rows) rows.push_back({p.hz, p.db, p.degrees});
    return rows;
}

TEST(LimitsVerdict, KnownResponsesAgainstLimits) {
    // The worst point is the one furthest beyond a limit or, if none is, the one closest to it;
    // the lower frequency wins a tie. With bounds rising from -1 to 1 dB, the lower one is 0 at
    // 1000 Hz, and a point exactly on it passes. Points outside the limits' range do not fail a
    // response as long as another point is judged; with none judged it fails. A worstHz of -1
    // marks that case. The phase limits have their middle at -2.75 degrees, so -100 is judged as
    // it stands and not as 260.
    const struct {
        const char* what;
        PreciseResponse measured;
        const char* limits;
        bool flagOne;
        bool pass;
        int32_t failed, flagged, notJudged;
        double worstHz;
        const char* worst;
    } cases[] = {
        {"a pass", response(0.1, -0.2, 0.4), "20 -0.5 0.5\n20000 -0.5 0.5\n", false, true, 0, 0, 0, 10000,
         "closest to a limit 10000.0 Hz: 0.100 dB inside"},
        {"a failure at one point", response(0.1, 0.7, 0.0), "20 -0.5 0.5\n20000 -0.5 0.5\n", false, false, 1, 0, 0,
         1000, "worst 1000.0 Hz: 0.200 dB above the upper limit 0.500 dB"},
        {"a lower bound that rises with frequency", response(0.0, 0.0, 0.0), "100 -1 1\n10000 1 3\n", false, false,
         1, 0, 0, 10000, "worst 10000.0 Hz: 1.000 dB below the lower limit 1.000 dB"},
        {"a flagged point is never a pass", response(0.0, 0.0, 0.0), "20 -0.5 0.5\n20000 -0.5 0.5\n", true, false,
         0, 1, 0, 1000, "closest to a limit 1000.0 Hz: 0.500 dB inside"},
        {"limits outside the measured range", response(0.0, 0.0, 0.0), "20000 -1 1\n40000 -1 1\n", false, false, 0,
         0, 3, -1, ""},
        {"limits over part of the range", response(5.0, 0.0, 0.0), "500 -1 1\n20000 -1 1\n", false, true, 0, 0, 1,
         1000, "closest to a limit 1000.0 Hz: 1.000 dB inside"},
        {"a phase limit, taken the turn nearest its middle", response(0.0, 0.0, 0.0),
         "20 -1 1\n20000 -1 1\nphase\n20 -5 -0.5\n20000 -5 -0.5\n", false, false, 2, 0, 0, 10000,
         "worst 10000.0 Hz: 95.00 degrees below the lower phase limit -5.00 degrees"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const, so the case that flags a point works on a copy.
        PreciseResponse measured = c.measured;
        if (c.flagOne) {
            // Copies the 100 Hz row before it is erased, so the point ends up in the flagged list
            // alone and not in both.
            PreciseRow flagged = measured.rows.front();
            flagged.flags = precise_flags::kDropout;
            measured.flagged.push_back(flagged);
            measured.rows.erase(measured.rows.begin());
        }
        // The arguments after the measurement say that the sweep is complete and that there is no
        // distortion table. The rows are taken after the flagging above, so a flagged point is
        // missing from them.
        const LimitsVerdict v = judgeResponse(parsed(c.limits), rowsOf(measured), measured, true, nullptr);
        EXPECT_EQ(v.pass, c.pass);
        EXPECT_EQ(v.failed, c.failed);
        EXPECT_EQ(v.flagged, c.flagged);
        EXPECT_EQ(v.notJudged, c.notJudged);
        if (c.worstHz < 0) {
            EXPECT_FALSE(v.worst.has_value());
            ASSERT_FALSE(v.notes.empty());
            EXPECT_EQ(v.notes.front(),
                      "no measured point lies inside the limits' range (20000.0 Hz to 40000.0 Hz); the measurement "
                      "spans 100.0 Hz to 10000.0 Hz: nothing judged, a failure");
        } else {
            ASSERT_TRUE(v.worst.has_value());
            // The worst point is held as an index into the verdict's points, not as a frequency.
            EXPECT_EQ(v.points[*v.worst].hz, c.worstHz);
            EXPECT_EQ(v.worstText(), c.worst);
        }
        // Every row and flagged point has its verdict, in frequency order.
        ASSERT_EQ(v.points.size(), 3u);
        EXPECT_EQ(v.points[0].hz, 100.0);
        // The flagged 100 Hz point comes first again, so flagged points are merged in by frequency
        // and not appended at the end.
        EXPECT_EQ(v.points[0].verdict == PointVerdict::kFlagged, c.flagOne);
    }
}

TEST(LimitsVerdict, AMissingPointOrTHDFailsAndTheCommentsSayWhy) {
    const ResponseLimits limits = parsed("20 -1 1\n20000 -1 1\nthd\n20 0.1\n20000 0.1\n");
    const PreciseResponse measured = response(0.0, 0.0, 0.0);
    DistortionTable distortion;
    distortion.available = true;
    for (const PreciseRow& r : measured.rows) {
        DistortionRow d;
        d.index = r.index;
        d.hz = r.hz;
        // The table holds THD as a ratio while the limits are in percent, so 0.0005 is 0.05 % and
        // passes.
        d.thd = r.hz == 1000 ? 0.002 : 0.0005;  // 0.2 % at 1 kHz: over its 0.1 %
        distortion.rows.push_back(d);
    }
    const LimitsVerdict thd = judgeResponse(limits, rowsOf(measured), measured, true, &distortion);
    EXPECT_FALSE(thd.pass);
    EXPECT_EQ(thd.failed, 1);
    EXPECT_EQ(thd.worstText(), "worst 1000.0 Hz: THD 0.200000 % above the most 0.100000 %");
    // The excess of a THD limit is expressed in dB: 0.2 % against 0.1 % is a factor of 2, about
    // 6.02 dB.
    EXPECT_NEAR(thd.points[*thd.worst].excess, 20 * std::log10(2.0), 1e-12);
    EXPECT_EQ(thd.commentLines().at(1), "limits failed at 1000.0 Hz (THD 0.200000 % above the most 0.100000 %)");

    // Without a THD figure for a point under a THD limit, that point fails.
    distortion.flagged.push_back(distortion.rows.back());
    distortion.rows.pop_back();
    const LimitsVerdict noFigure = judgeResponse(limits, rowsOf(measured), measured, true, &distortion);
    // The 1 kHz point still fails for its THD, and the 10 kHz point now fails for having none.
    EXPECT_EQ(noFigure.failed, 2);
    EXPECT_EQ(noFigure.points[2].why, "no THD figure (the distortion is flagged at this point)");

    // A sweep not complete is a failure even where every point passes.
    const ResponseLimits flat = parsed("20 -1 1\n20000 -1 1\n");
    // The measurement still says it is complete; the false passed here is what makes the verdict
    // fail. No distortion table is needed because these limits have no THD section.
    const LimitsVerdict incomplete = judgeResponse(flat, rowsOf(measured), measured, false, nullptr);
    EXPECT_FALSE(incomplete.pass);
    // The count covers points only, so a verdict can fail with no failed point; read the pass flag
    // and not this number.
    EXPECT_EQ(incomplete.failed, 0);
    EXPECT_EQ(incomplete.summaryText(),
              "limits : fail, 3 of 3 points within, the sweep not complete; closest to a limit 100.0 Hz: 1.000 dB "
              "inside");
    EXPECT_EQ(incomplete.notes.back(), "the sweep is not complete: its later points are missing, a failure");
}

}  // namespace
}  // namespace scopelab
