// The geometry of the response outputs: the report image's axes and curves,
// and the pass over the response view.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/recording_painter.h"
#include "tests/support/sweep_fixture.h"
#include "base/number_text.h"
#include "export/limits_file.h"
#include "measure/precise_response.h"
#include "views/response_layer.h"
#include "views/response_report.h"

namespace scopelab {
namespace {

using testing::polylines;
using testing::RecordingPainter;

// The test sweep: magnitude falls by 0.01 a point, which is 0.2 dB since the view counts 20 dB as
// 1, so point 49 lies at -9.8 dB. Phase is in turns, from 0.2 (72 degrees) down to -0.192 (about
// -69 degrees), and so never wraps.
ResponsePointSet sweepSet() {
    return testing::wholeSweep([](int k) { return -0.01 * k; }, [](int k) { return 0.2 - 0.008 * k; });
}

TEST(ResponseReport, LabelsTheFrequencyAxisOneTwoFive) {
    const std::vector<double> expected{10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
    // Both ends belong to the range: 10 and 50000 are in the list themselves. Between 15 and 90
    // the neighbours 10 and 100 fall outside, which leaves 20 and 50.
    EXPECT_EQ(oneTwoFiveValues(10, 50000), expected);
    EXPECT_EQ(oneTwoFiveValues(15, 90), (std::vector<double>{20, 50}));
    // Zero has no place on a logarithmic axis, so a range starting there gives no values at all.
    EXPECT_TRUE(oneTwoFiveValues(0, 10).empty());
    EXPECT_EQ(hertzLabel(20), "20");
    EXPECT_EQ(hertzLabel(1000), "1k");
    EXPECT_EQ(hertzLabel(2500), "2.5k");
}

// Compares whole strings, so "0.2" is not found in a label "0.25". The checks for absent labels
// depend on this.
bool hasText(const ReportPicture& p, const std::string& text) {
    for (const ReportText& t : p.texts)
        if (t.text == text) return true;
    return false;
}

// The points of the lines in `colour`, and whether all lie inside the plot.
int pointsIn(const ReportPicture& p, const Colour& colour, bool& inside) {
    int n = 0;
    // Stays true when no line has the colour, so the result means something only together with the
    // count.
    inside = true;
    for (const ReportLine& l : p.lines) {
        if (!(l.colour == colour)) continue;
        for (const ReportPoint& q : l.points) {
            ++n;
            // The slack of 1e-9 lets a point lie on the plot's edge despite rounding.
            inside = inside && q.x >= p.plot.x - 1e-9 && q.x <= p.plot.x + p.plot.width + 1e-9 &&
                     q.y >= p.plot.y - 1e-9 && q.y <= p.plot.y + p.plot.height + 1e-9;
        }
    }
    return n;
}

TEST(ResponseReport, DrawsTheMeasurementAndTheReferenceInsideLabelledAxes) {
    // The reference goes down to -20 dB while the sweep stops at -9.8 dB, so the axis has to take
    // in both curves, not just the measured one.
    ResponseReference reference{"/tmp/before.frd", {{20, -3, 60}, {1000, -6, 0}, {30000, -20, -90}}};
    const ResponseShown shown = showResponse(sweepSet(), reference, false);
    const ReportPicture p = layoutResponseReport(shown, "title line");
    EXPECT_EQ(p.width, 1200);
    EXPECT_EQ(p.height, 720);
    for (const char* label : {"10", "100", "1k", "10k", "50k", "180", "-180", "0", "frequency (Hz)", "dB",
                              "degrees", "title line", "measured magnitude (dB, left)", "reference magnitude"})
        EXPECT_TRUE(hasText(p, label)) << label;
    bool inside = false;
    // The measured magnitude: 50 points, plus its legend swatch outside the plot.
    EXPECT_EQ(pointsIn(p, report_colours::kMagnitude, inside), 52);
    // The legend swatch is drawn in the curve's colour beyond the plot, so the flag for the whole
    // colour is false even when the curve itself fits.
    EXPECT_FALSE(inside);
    // Three reference points and the two ends of its legend swatch.
    EXPECT_EQ(pointsIn(p, report_colours::kReferenceMagnitude, inside), 5);
    int referenceInside = 0;
    for (const ReportLine& l : p.lines)
        if (l.colour == report_colours::kReferenceMagnitude && l.points.size() == 3) {
            ++referenceInside;
            EXPECT_TRUE(l.dashed);
            for (const ReportPoint& q : l.points) EXPECT_LE(q.y, p.plot.y + p.plot.height);
        }
    EXPECT_EQ(referenceInside, 1);
    EXPECT_TRUE(hasText(p, "unreliable"));  // the points below 40 Hz are shaded
    ASSERT_FALSE(p.boxes.empty());
}

// A flat response is drawn on quarter-dB lines, each written with the two
// decimals its step needs.
TEST(ResponseReport, QuarterDecibelLinesKeepTheirDecimals) {
    // The magnitude is 0 dB throughout; the phase alternates between 0 and 0.02 turns, which is
    // 7.2 degrees.
    const ResponseShown shown = showResponse(
        testing::wholeSweep([](int) { return 0.0; }, [](int k) { return 0.02 * (k % 2); }), std::nullopt, false);
    const ReportPicture p = layoutResponseReport(shown, "flat");
    for (const char* label : {"0.25", "0.75", "-0.25"}) EXPECT_TRUE(hasText(p, label)) << label;
    // These are the labels one decimal would give: 0.75 rounds to 0.8, and 0.25 to 0.2.
    for (const char* label : {"0.8", "0.2", "-0.2"}) EXPECT_FALSE(hasText(p, label)) << label;
}

TEST(ResponseReport, ComparingDrawsTheDifferenceOnly) {
    const ResponsePointSet set = sweepSet();
    // The reference is the sweep's own curve, so the difference is zero at every point and its
    // place in the plot is known beforehand.
    ResponseReference reference{"same.frd", curveOf(set)};
    const ResponseShown shown = showResponse(set, reference, true);
    const ReportPicture p = layoutResponseReport(shown, "t");
    EXPECT_TRUE(hasText(p, "difference magnitude (dB, left)"));
    EXPECT_TRUE(hasText(p, "dB difference"));
    bool inside = false;
    // Not even a legend swatch for the reference may remain when comparing.
    EXPECT_EQ(pointsIn(p, report_colours::kReferenceMagnitude, inside), 0);
    // A zero difference lies on the 0 dB line, halfway up (eight divisions of a flat span).
    for (const ReportLine& l : p.lines) {
        // Skips the two-point legend swatch, which shares the colour but does not lie on the 0 dB
        // line.
        if (!(l.colour == report_colours::kMagnitude) || l.points.size() <= 2) continue;
        for (const ReportPoint& q : l.points) EXPECT_NEAR(q.y, p.plot.y + p.plot.height / 2, 1e-9);
    }
}

// The report's note names the precise sweep's worst uncertainty, of the points drawn.
TEST(ResponseReport, TheNoteGivesTheWorstUncertaintyOfThePreciseSweep) {
    const ResponsePointSet set = sweepSet();
    PreciseResponse precise;
    precise.available = true;
    // Rate, block and steps are copied from the set so that the precise points and the trace
    // describe the same sweep.
    precise.rate = set.rate, precise.block = set.block, precise.steps = set.steps, precise.complete = true;
    for (int k = 0; k < 50; ++k) {
        PreciseRow row{k, set.hz[static_cast<std::size_t>(k)], 0.0, 0.0};
        // The uncertainties cycle through 1e-5 to 5e-5 dB and 2e-4 to 6e-4 degrees. Their largest
        // values, first met at points 4 and 2, equal the worst figures set below, so rows and
        // totals agree.
        row.uncertaintyDb = 1e-5 * (1 + k % 5), row.uncertaintyDegrees = 2e-4 * (1 + k % 3);
        precise.rows.push_back(row);
    }
    precise.worstUncertaintyDb = 5e-5, precise.worstUncertaintyDegrees = 6e-4;
    const ReportPicture p = layoutResponseReport(showResponse(set, precise, std::nullopt, false), "title");
    bool said = false;
    for (const ReportText& t : p.texts) {
        const std::string tail = "; precise detector; uncertainty at most \u00b15e-05 dB \u00b10.0006\u00b0";
        // The size is compared first because the subtraction is unsigned: for a shorter text it
        // would wrap round and substr would throw. The note must end with the tail and have
        // something before it.
        said = said || (t.text.size() > tail.size() && t.text.substr(t.text.size() - tail.size()) == tail);
    }
    EXPECT_TRUE(said);
}

TEST(ResponseLayer, DrawsTheReferenceOnTheViewsScalesAndTheDifferenceOnItsZeroLines) {
    const ResponsePointSet set = sweepSet();
    const float w = 600, h = 320;
    ResponseReference reference{"r.frd", curveOf(set)};
    // Without comparing, the layer draws the reference itself; with it, the difference, which is
    // zero here because the reference equals the sweep.
    for (bool compare : {false, true}) {
        RecordingPainter painter;
        drawResponseLayer(painter, set, showResponse(set, reference, compare), w, h);
        // Holds pointers into painter.calls, so nothing more should be recorded on this painter
        // while they are in use.
        std::vector<RecordingPainter::Call*> curves;
        for (auto& c : painter.calls)
            if (c.kind == RecordingPainter::Call::Stroke && c.path.size() >= 40) curves.push_back(&c);
        // The order matters below: the magnitude is stroked first, the phase second.
        ASSERT_EQ(curves.size(), 2u) << compare;
        const auto magnitude = polylines(curves[0]->path), phase = polylines(curves[1]->path);
        ASSERT_EQ(magnitude.size(), 1u);
        ASSERT_EQ(magnitude[0].size(), 50u);
        for (int k = 0; k < 50; ++k) {
            // The width is divided into 50 steps, not 49: at 600 wide a step is 12, so point 0
            // lies at 0 and point 49 at 588.
            EXPECT_FLOAT_EQ(magnitude[0][k].x, k * w / 50);
            // The view's own curve: 0.1 h + mag x 0.18 h + 0.72 h, phase 0.1 h + turns x 0.72 h + 0.45 h.
            const double mag = compare ? 0.0 : set.mag[k], turns = compare ? 0.0 : set.pha[k];
            // With h = 320, 0 dB lies at 262.4 and zero phase at 176. Point 49, at -0.49,
            // therefore has its magnitude at 262.4 - 0.49 x 57.6 = 234.2.
            EXPECT_NEAR(magnitude[0][k].y, 0.1 * h + mag * 0.18 * h + 0.72 * h, 1e-3);
            EXPECT_NEAR(phase[0][k].y, 0.1 * h + turns * 0.72 * h + 0.45 * h, 1e-3);
        }
        EXPECT_EQ(curves[0]->colour, compare ? response_layer_colours::kDifference : response_layer_colours::kReference);
    }
}

// With the precise detector's points the comparison drawn is the one the
// outputs hold: the precise points minus the reference, not the trace's.
TEST(ResponseLayer, ComparingDrawsThePreciseDifference) {
    const ResponsePointSet set = sweepSet();
    const float w = 600, h = 320;
    ResponseReference reference{"r.frd", curveOf(set)};
    PreciseResponse precise;
    precise.available = true;
    precise.rate = set.rate, precise.block = set.block, precise.steps = set.steps, precise.complete = true;
    for (int k = 0; k < 50; ++k) {
        const ResponseRow& r = reference.curve[static_cast<std::size_t>(k)];
        // Each precise point lies 6 dB and 90 degrees from the reference, while the trace equals
        // the reference. A difference taken from the trace would be zero, so the two sources
        // cannot be confused. The largest phase, 72 + 90 = 162 degrees, still needs no wrapping.
        precise.rows.push_back({k, r.hz, r.db + 6.0, wrapDegrees(r.degrees + 90.0)});
    }
    const ResponseShown shown = showResponse(set, precise, reference, true);
    // Without the precise points in use, the positions checked below would say nothing about where
    // the difference came from.
    ASSERT_TRUE(shown.precise);
    RecordingPainter painter;
    drawResponseLayer(painter, set, shown, w, h);
    std::vector<RecordingPainter::Call*> curves;
    for (auto& c : painter.calls)
        if (c.kind == RecordingPainter::Call::Stroke && c.path.size() >= 40) curves.push_back(&c);
    ASSERT_EQ(curves.size(), 2u);
    const auto magnitude = polylines(curves[0]->path), phase = polylines(curves[1]->path);
    ASSERT_EQ(magnitude.size(), 1u);
    ASSERT_EQ(magnitude[0].size(), 50u);
    for (int k = 0; k < 50; ++k) {
        EXPECT_NEAR(magnitude[0][k].x, k * w / 50, 1e-2);
        // 6 dB is 0.3 on the magnitude scale, so the line lies at 262.4 + 0.3 x 57.6 = 279.68. The
        // phase, a quarter turn, lies at 176 + 57.6 = 233.6.
        EXPECT_NEAR(magnitude[0][k].y, 0.1 * h + 6.0 / 20.0 * 0.18 * h + 0.72 * h, 1e-3);
        EXPECT_NEAR(phase[0][k].y, 0.1 * h + 0.25 * 0.72 * h + 0.45 * h, 1e-3);
    }
    EXPECT_EQ(curves[0]->colour, response_layer_colours::kDifference);
}

TEST(ResponseLayer, MarksWhereThePointsBecomeReliableAndDrawsNothingWithoutPoints) {
    const ResponsePointSet set = sweepSet();
    RecordingPainter painter;
    drawResponseLayer(painter, set, showResponse(set, std::nullopt, false), 600, 320);
    float x = 0;
    ASSERT_TRUE(responseLayerX(set, 600, 40.0, x));
    // The index is about 8.18, between points 8 and 9, so the mark stands at about 98.1 of 600 and
    // not on a measured point.
    const double index = std::log(4.0) / std::log(std::pow(4800.0, 1.0 / 50));  // 40 Hz = 10 Hz x R^index
    EXPECT_NEAR(x, index * 600 / 50, 1e-2);
    bool mark = false, text = false;
    for (const auto& c : painter.calls) {
        // Every dashed stroke sets the result anew, so the last one decides. This sweep is shown
        // without reference or limits.
        if (c.kind == RecordingPainter::Call::Stroke && c.dashed) mark = std::fabs(c.path.elements()[0].x - x) < 1e-3;
        if (c.kind == RecordingPainter::Call::StyledText && c.text == "< 40 Hz unreliable") text = true;
    }
    EXPECT_TRUE(mark);
    EXPECT_TRUE(text);

    // An empty set must leave the painter untouched: no mark and no label either.
    RecordingPainter none;
    drawResponseLayer(none, ResponsePointSet{}, ResponseShown{}, 600, 320);
    EXPECT_TRUE(none.calls.empty());
}

// With limits, the report and the view's pass draw the limits' two
// magnitude curves, cross the failing point alone where the measurement
// lies, and name the verdict with the worst point.
TEST(ResponseLimitsDrawing, TheLimitsAreDrawnAndOnlyTheFailingPointIsCrossed) {
    const ResponsePointSet set = sweepSet();
    PreciseResponse precise;
    precise.available = true;
    precise.rate = set.rate, precise.block = set.block, precise.steps = set.steps, precise.complete = true;
    for (int k = 0; k < 50; ++k)
        precise.rows.push_back({k, set.hz[static_cast<std::size_t>(k)], k == 25 ? 2.0 : 0.0, 0.0});
    // Each line gives a frequency, a lower and an upper limit. From 5 Hz to 100 kHz they span the
    // whole sweep, so no point escapes judgement for want of a limit.
    const Result<ResponseLimits> limits = parseLimits("5 -1 1\n100000 -1 1\n");
    ASSERT_TRUE(limits.ok()) << limits.message();
    ResponseShown shown = showResponse(set, precise, std::nullopt, false);
    // Has to come after showResponse, as it judges the points already in shown and stores the
    // verdict there for both drawings.
    judgeAgainst(shown, *limits, nullptr);
    ASSERT_TRUE(shown.limits);
    const double failingHz = precise.rows[25].hz;

    const ReportPicture p = layoutResponseReport(shown, "t");
    int curves = 0, crossLines = 0;
    double crossX = 0;
    for (const ReportLine& l : p.lines) {
        // Curves and cross share the limit colour; dashes tell them apart. The cross is two solid
        // lines, and the middle of either gives its x.
        if (!(l.colour == report_colours::kLimit)) continue;
        if (l.dashed) ++curves;  // the lower and the upper curve, and the legend's swatch
        if (!l.dashed) ++crossLines, crossX = (l.points[0].x + l.points[1].x) / 2;
    }
    EXPECT_EQ(curves, 3);
    EXPECT_EQ(crossLines, 2);
    // The cross stands on the measured magnitude's point.
    bool onCurve = false;
    for (const ReportLine& l : p.lines)
        if (l.colour == report_colours::kMagnitude && l.points.size() == 50)
            onCurve = std::fabs(l.points[25].x - crossX) < 1e-9;
    EXPECT_TRUE(onCurve);
    EXPECT_TRUE(hasText(p, shown.limits->summaryText()));
    EXPECT_NE(shown.limits->summaryText().find("worst " + fixedText(failingHz, 1) + " Hz: 1.000 dB above"),
              std::string::npos);

    RecordingPainter painter;
    drawResponseLayer(painter, set, shown, 600, 320);
    int dashed = 0, crosses = 0, verdicts = 0;
    for (const auto& c : painter.calls) {
        // The colour filter also drops the dashed reliability mark, which would otherwise be
        // counted with the limit curves.
        if (!(c.colour == response_layer_colours::kLimit)) continue;
        // Here the cross is one stroke holding both arms, where the report has two lines, hence
        // the count of 1 below.
        if (c.kind == RecordingPainter::Call::Stroke) (c.dashed ? dashed : crosses) += 1;
        if (c.kind == RecordingPainter::Call::StyledText) verdicts += c.text.find("fail, worst") != std::string::npos;
    }
    EXPECT_EQ(dashed, 2);
    EXPECT_EQ(crosses, 1);
    EXPECT_EQ(verdicts, 1);
}

// After dropouts the layer names the sweep and the points they touched, a
// part a line, stacked in the lower left corner above the reliability label;
// without any it draws no such text.
TEST(ResponseLayer, NamesTheSweepDropoutsTouchedOnlyAfterDropouts) {
    const ResponsePointSet set = sweepSet();
    for (const bool dropouts : {false, true}) {
        PreciseResponse precise;
        precise.available = true;
        precise.rate = set.rate, precise.block = set.block, precise.steps = set.steps, precise.complete = true;
        precise.sweep = 4;
        for (int k = 0; k < 50; ++k) {
            PreciseRow row{k, set.hz[static_cast<std::size_t>(k)], 0.0, 0.0};
            // Points 20 to 49 carry the flag, but the two dropouts themselves are booked on point
            // 20. Flagged points go into their own list, which leaves 20 in rows.
            if (dropouts && k >= 20) row.flags = precise_flags::kDropout;
            if (dropouts && k == 20) row.dropouts = 2;
            (row.flags ? precise.flagged : precise.rows).push_back(row);
        }
        // The record takes a sweep number and a count. Sweep 4 is the current one and gives the
        // first part; sweep 2 becomes the "earlier sweeps" part, where the 2 is the sweep's number
        // and not a total.
        if (dropouts) precise.dropoutRecord.add(2, 1), precise.dropoutRecord.add(4, 2);
        RecordingPainter painter;
        drawResponseLayer(painter, set, showResponse(set, precise, std::nullopt, false), 600, 320);
        std::vector<RecordingPainter::Call*> lines;
        for (auto& c : painter.calls)
            if (c.kind == RecordingPainter::Call::StyledText && c.text != "< 40 Hz unreliable") lines.push_back(&c);
        if (!dropouts) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        const std::vector<std::string> parts = precise.dropoutParts();
        ASSERT_EQ(parts.size(), 3u);
        // rfind from position 0 tests for a prefix. The frequency between this prefix and the
        // ending checked next is left open.
        EXPECT_EQ(parts[0].rfind("sweep 4: 2 dropouts, during point 20 (", 0), 0u) << parts[0];
        // The ending is 16 characters long; the number has to change with the text.
        EXPECT_EQ(parts[0].substr(parts[0].size() - 16), " Hz, 2 dropouts)") << parts[0];
        EXPECT_EQ(parts[1], "points 20 to 49 flagged");
        EXPECT_EQ(parts[2], "earlier sweeps touched by dropouts: 2 (1 dropout)");
        ASSERT_EQ(lines.size(), parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(lines[i]->text, parts[i]);
            EXPECT_FLOAT_EQ(lines[i]->x, 2.0f);
            // y grows upwards in this view, so above means larger: every line must lie higher than
            // 35.
            EXPECT_GT(lines[i]->y, 0.1f * 320 + 3) << "above the reliability label";
            if (i > 0) {
                // The first part stands highest, so each later one needs a smaller y.
                EXPECT_LT(lines[i]->y, lines[i - 1]->y) << "read from the top down";
            }
        }
        EXPECT_EQ(lines[0]->colour, response_layer_colours::kDropout);
    }
}

}  // namespace
}  // namespace scopelab

namespace scopelab {
namespace {

// Several channels: every further one, and the transfer function, in colours
// of its own, in the report (legend included) and over the response view on
// the view's scales at its own frequencies, named at the top.
TEST(ResponseChannels, EveryChannelIsDrawnInItsOwnColours) {
    const ResponsePointSet set = sweepSet();
    ResponseShown shown = showResponse(set, std::nullopt, false);
    shown.channelName = "left";
    ResponseCurve right = curveOf(set), transfer = curveOf(set);
    // Shifts of 60 dB either way keep the three magnitudes well apart: the right channel runs from
    // -60 to -69.8 dB, the transfer function from 60 to 50.2 dB.
    for (ResponseRow& r : right) r.db -= 60;
    for (ResponseRow& r : transfer) r.db += 60;
    // The position in this list picks the colour: entry 0 is compared with the first channel
    // colour, entry 1 with the second.
    shown.otherChannels = {{"right", right}, {"left over right", transfer}};

    const ReportPicture p = layoutResponseReport(shown, "t");
    for (const char* label : {"left dB", "left degrees", "right dB", "right degrees", "left over right dB"})
        EXPECT_TRUE(hasText(p, label)) << label;
    bool inside = false;
    for (int i = 0; i < 2; ++i) {
        // 50 points and the legend's swatch.
        EXPECT_EQ(pointsIn(p, report_colours::kChannelMagnitude[i], inside), 52) << i;
        // A lower bound only, so the phase may be drawn with more points than the curve has rows.
        EXPECT_GE(pointsIn(p, report_colours::kChannelPhase[i], inside), 52) << i;
    }

    const float w = 600, h = 320;
    RecordingPainter painter;
    drawResponseLayer(painter, set, shown, w, h);
    for (int i = 0; i < 2; ++i) {
        std::vector<const RecordingPainter::Call*> strokes;
        bool named = false;
        for (const auto& c : painter.calls) {
            // Strokes are picked by colour alone here, so the count of two below also shows that
            // nothing else is stroked in a channel's colour.
            if (c.kind == RecordingPainter::Call::Stroke && c.colour == response_layer_colours::kChannels[i])
                strokes.push_back(&c);
            named = named || (c.kind == RecordingPainter::Call::StyledText &&
                              c.colour == response_layer_colours::kChannels[i] &&
                              c.text == shown.otherChannels[static_cast<std::size_t>(i)].name);
        }
        EXPECT_TRUE(named) << i;
        ASSERT_EQ(strokes.size(), 2u) << i;
        const auto magnitude = polylines(strokes[0]->path);
        ASSERT_EQ(magnitude.size(), 1u);
        ASSERT_EQ(magnitude[0].size(), 50u);
        const ResponseCurve& curve = shown.otherChannels[static_cast<std::size_t>(i)].curve;
        for (int k = 0; k < 50; ++k) {
            float x = 0;
            // The position comes from the row's own frequency rather than its index, as another
            // channel need not share the trace's points.
            ASSERT_TRUE(responseLayerX(set, w, curve[static_cast<std::size_t>(k)].hz, x));
            EXPECT_NEAR(magnitude[0][k].x, x, 1e-3);
            const double y = 0.1 * h + curve[static_cast<std::size_t>(k)].db / 20.0 * 0.18 * h + 0.72 * h;
            // Heights are held between -h and 2h, here -320 and 640. These curves stay within
            // that: 60 dB lies at 262.4 + 3 x 57.6 = 435.2, and -69.8 dB at about 61.4.
            EXPECT_NEAR(magnitude[0][k].y, std::clamp(y, -1.0 * h, 2.0 * h), 1e-3);
        }
    }
}

}  // namespace
}  // namespace scopelab
