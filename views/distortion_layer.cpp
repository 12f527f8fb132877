/*
 * Draws a distortion table's harmonic and THD levels over the response trace, and words the
 * figures of the point under the pointer. Both draw and reading first ask matches whether table
 * and trace belong together, then look rows up by point index through byIndex. Curve heights come
 * from levelY, which maps decibels onto the response's own scale lines. Nothing is kept between
 * calls; y grows upward throughout.
 */
#include "views/distortion_layer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "base/number_text.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"

namespace scopelab::distortion_layer {
namespace {

// The left of the scale's numbers, beside the magnitude's.
float scaleX(const Painter& painter) { return 2 + painter.textWidth("-80") + painter.textWidth("  "); }

constexpr double kLineStep = 20;  // dB a line

// The rows of `table` by point index, null where the point has none.
std::vector<const DistortionRow*> byIndex(const SpeanaTraceInfo& info, const DistortionTable& table,
                                          bool withFlagged) {
    // The pointers lead into `table`, which must outlive the result unchanged. Rows with an index
    // outside the trace are skipped, and the first row for an index wins.
    std::vector<const DistortionRow*> at(static_cast<std::size_t>(std::max(0, info.count)), nullptr);
    auto put = [&](const std::vector<DistortionRow>& rows) {
        for (const DistortionRow& r : rows)
            if (r.index >= 0 && r.index < info.count && !at[static_cast<std::size_t>(r.index)])
                at[static_cast<std::size_t>(r.index)] = &r;
    };
    // Unflagged rows go in first, so a flagged row can only fill a point that has none.
    put(table.rows);
    if (withFlagged) put(table.flagged);
    return at;
}

// A ratio of 0.001 gives -60 dB. Zero and NaN fail the test and take the floor, keeping the
// logarithm finite.
double thdDb(const DistortionRow& r) { return r.thd > 0 ? 20 * std::log10(r.thd) : kDistortionFloorDb; }

// Adding 0.0 turns a negative zero into a plain one: -0.04 rounds to -0, which could otherwise
// print as "-0.0".
std::string levelText(double db) { return fixedText(std::round(db * 10) / 10 + 0.0, 1); }

}  // namespace

double lineLevel(int k) { return (k - (axis::kResponseScaleLines - 1)) * kLineStep; }

// Non-finite levels are replaced before the clamp, since NaN would pass through it; they land on
// the bottom line. On the scale from -180 to 0 dB, -90 lies halfway between the outer lines.
float levelY(double db, float height) {
    const double top = lineLevel(axis::kResponseScaleLines - 1), bottom = lineLevel(0);
    const double v = std::clamp(std::isfinite(db) ? db : bottom, bottom, top);
    const double f0 = axis::responseLineFraction(0), f1 = axis::responseLineFraction(axis::kResponseScaleLines - 1);
    return static_cast<float>((f0 + (v - bottom) / (top - bottom) * (f1 - f0)) * height);
}

// The positive count also protects the callers: reading divides the width by it and clamps an
// index to count - 1.
bool matches(const SpeanaTraceInfo& info, const DistortionTable& table) {
    return table.available && info.kind == SpeanaTraceInfo::Kind::Response && info.count > 0 &&
           table.steps == info.count && table.rate == info.smplrate;
}

float draw(Painter& painter, const SpeanaTraceInfo& info, const DistortionTable& table, float width, float height) {
    if (!matches(info, table)) return std::numeric_limits<float>::infinity();
    const std::vector<const DistortionRow*> at = byIndex(info, table, false);
    // `level` returns false where a row has no figure. That closes the run, so the next good point
    // starts with moveTo and no line bridges the gap.
    auto curve = [&](auto level, const Colour& colour) {
        Path path(2 * at.size());
        bool open = false;
        for (std::size_t k = 0; k < at.size(); ++k) {
            double db = 0;
            if (!at[k] || !level(*at[k], db)) {
                open = false;
                continue;
            }
            const float x = cursors::responsePointX(info, width, static_cast<int32_t>(k));
            const float y = levelY(db, height);
            if (open) {
                path.lineTo(x, y);
            } else {
                path.moveTo(x, y);
            }
            open = true;
        }
        painter.stroke(path, colour, nullptr);
    };
    // Harmonic h sits at index h - 2 in both the levels and the colours, so H2 uses entry 0. THD
    // is stroked after these and lies on top.
    for (int32_t h = 2; h <= PreciseDistortion::kHighest; ++h) {
        curve(
            [h](const DistortionRow& r, double& db) {
                if (!r.measured(h)) return false;
                db = r.harmonicDb[h - 2];
                return true;
            },
            kHarmonicColours[h - 2]);
    }
    curve(
        [](const DistortionRow& r, double& db) {
            if (!r.measured(2)) return false;
            db = thdDb(r);
            return true;
        },
        kThdColour);

    // The scale, beside the magnitude's numbers, placed as those are: under
    // its line where above it a number would meet the row along the top, and
    // left out where it would then meet the number below. The lowest line's
    // has no number: the labels along the grid's foot lie there.
    const float lh = painter.textHeight();
    // The two rows along the top: the response's legend and progress, and
    // the precise row, whose loop delay and note begin above this column.
    const float ceiling = height - 2 * (lh + 2);
    const float x = scaleX(painter);
    float previousTop = -1e30f;
    // Runs from low lines to high, so `previousTop` is the upper edge of the last number drawn.
    // With text 12 high on a view of 320 the ceiling is 292: a number at 291 would reach 303, so
    // it drops to 277 and ends at 289, which fits.
    for (int k = 1; k < axis::kResponseScaleLines; ++k) {
        float y = static_cast<float>(axis::responseLineFraction(k) * height) + 1.0f;
        if (y + lh > ceiling - 1) y -= lh + 2;
        if (y + lh > ceiling - 1) continue;
        if (y < previousTop) continue;
        previousTop = y + lh;
        painter.styledText(x, y, fixedText(lineLevel(k) + 0.0, 0), TextStyle{kThdColour, TextAlign::Left, false});
    }
    // The legend in the third row from the top (the response's legend and
    // progress, then its precise row, lie above), ending left of the phase's
    // numbers.
    const float gap = painter.textWidth("  ");
    const std::string entries[] = {"THD", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9", "dB re fundamental"};
    float legendWidth = 0;
    for (const std::string& e : entries) legendWidth += painter.textWidth(e) + gap;
    // In a narrow view the legend starts at the scale's column and may run on past the phase's
    // numbers.
    float lx = std::max(x, width - 2 - painter.textWidth("-135\u00b0") - gap - legendWidth);
    const float ly = legendY(height, lh);
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        // The first and last entries take the THD colour; entry 1, "H2", takes harmonic colour 0.
        const Colour& colour = i == 0 || i + 1 == std::size(entries) ? kThdColour : kHarmonicColours[i - 1];
        painter.styledText(lx, ly, entries[i], TextStyle{colour, TextAlign::Left, true});
        lx += painter.textWidth(entries[i]) + gap;
    }
    return ly;
}

float legendY(float height, float lineHeight) { return height - 3 * (lineHeight + 2); }

float readingY(float height, float lineHeight) {
    return static_cast<float>(axis::responseLineFraction(0) * height) + 3 + lineHeight + 4;
}

Rect drawReading(Painter& painter, const std::string& reading, float width, float height) {
    if (reading.empty()) return {};
    const float gap = painter.textWidth("  ");
    const float left = scaleX(painter) + painter.textWidth("-180") + gap;
    const float right = width - 2 - painter.textWidth("-135\u00b0") - gap;
    // The minimum keeps room for one harmonic's entry when the view is too narrow for the margins.
    const float room = std::max(right - left, painter.textWidth("H9 -200.0,"));
    // Broken after its commas, each line as full as the room lets it be.
    std::vector<std::string> lines(1);
    // A part keeps its comma, and the space after it is skipped and put back only when parts share
    // a line. A part wider than the room still gets a line of its own, so the loop always
    // advances.
    std::size_t from = 0;
    while (from < reading.size()) {
        const std::size_t comma = reading.find(", ", from);
        const std::size_t end = comma == std::string::npos ? reading.size() : comma + 1;
        const std::string part = reading.substr(from, end - from);
        const std::string joined = lines.back().empty() ? part : lines.back() + " " + part;
        if (!lines.back().empty() && painter.textWidth(joined) > room) {
            lines.push_back(part);
        } else {
            lines.back() = joined;
        }
        from = comma == std::string::npos ? reading.size() : comma + 2;
    }
    const float lh = painter.textHeight();
    const float y = readingY(height, lh);
    float widest = 0;
    // The first line is the highest: three lines of text 12 high sit 28, 14 and 0 above `y`, and
    // the returned box is 40 high.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        painter.styledText((left + right) / 2, y + static_cast<float>(lines.size() - 1 - i) * (lh + 2), lines[i],
                           TextStyle{kThdColour, TextAlign::Centre, true});
        widest = std::max(widest, painter.textWidth(lines[i]));
    }
    return Rect{(left + right - widest) / 2.0, y, widest, static_cast<float>(lines.size() - 1) * (lh + 2) + lh};
}

std::string reading(const SpeanaTraceInfo& info, const DistortionTable& table, float width, float x) {
    if (!matches(info, table) || !(width > 0) || !std::isfinite(x)) return {};
    const float step = width / static_cast<float>(info.count);
    // Clamped before rounding so that a far-off x cannot overflow the integer. With 100 points on
    // a width of 600 the step is 6: x = 20 reads point 3, and x = 599 rounds to 100 and is brought
    // back to 99.
    const int32_t index = std::clamp(static_cast<int32_t>(std::lround(std::clamp(x / step, -1.0f, 1e6f))), 0,
                                     info.count - 1);
    // Flagged rows are included here, unlike in draw, so that a point without a curve can still
    // give its reason.
    const std::vector<const DistortionRow*> at = byIndex(info, table, true);
    const DistortionRow* r = at[static_cast<std::size_t>(index)];
    if (!r) return "no distortion figure";
    if (!r->usable()) return "no distortion figure: " + distortionFlagText(r->flags, r->distortionFlags);
    std::string text;
    // The same test as for the THD curve, so the text shows a THD figure exactly where the curve
    // has a point.
    if (r->measured(2)) {
        text = "THD " + generalText(r->thdPercent(), 3) + " % (" + levelText(thdDb(*r)) + " dB)";
    } else {
        text = "THD n/a";
    }
    for (int32_t h = 2; h <= PreciseDistortion::kHighest; ++h) {
        text += ", H" + std::to_string(h) + " " + (r->measured(h) ? levelText(r->harmonicDb[h - 2]) : std::string("n/a"));
    }
    // This "dB" serves the whole list of harmonics, which are written without a unit.
    return text + " dB, THD+N " + generalText(r->thdNoisePercent(), 3) + " %";
}

}  // namespace scopelab::distortion_layer
