/*
 * Turns a distortion table into curves over a response view, and into a line of text for the point
 * under an x position. Both draw() and reading() first ask matches() whether the table fits the
 * trace, then have byIndex() spread the rows over the trace's points. A point without a row stays
 * null there, which breaks a curve or words a missing figure. Levels reach the view through
 * levelY(), on the scale that lineLevel() numbers.
 */
#include "views/distortion_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"

namespace scopelab::distortion_layer {
namespace {

constexpr double kLineStep = 20;  // dB a line

// The rows of `table` by point index, null where the point has none.
std::vector<const DistortionRow*> byIndex(const SpeanaTraceInfo& info, const DistortionTable& table,
                                          bool withFlagged) {
    // A negative count gives an empty vector instead of a huge size. The entries point into
    // `table`, so it must outlive the result.
    std::vector<const DistortionRow*> at(static_cast<std::size_t>(std::max(0, info.count)), nullptr);
    auto put = [&](const std::vector<DistortionRow>& rows) {
        for (const DistortionRow& r : rows)
            if (r.index >= 0 && r.index < info.count && !at[static_cast<std::size_t>(r.index)])
                at[static_cast<std::size_t>(r.index)] = &r;
    };
    // The first row to take an index keeps it, so a row here wins over a flagged one of the same
    // point.
    put(table.rows);
    if (withFlagged) put(table.flagged);
    return at;
}

// thd is a ratio: 0.001 gives -60 dB. Zero has no logarithm and takes the floor.
double thdDb(const DistortionRow& r) { return r.thd > 0 ? 20 * std::log10(r.thd) : kDistortionFloorDb; }

// Adding 0.0 turns a negative zero positive: -0.04 rounds to -0.0 and would otherwise keep its
// sign in the text.
std::string levelText(double db) { return fixedText(std::round(db * 10) / 10 + 0.0, 1); }

}  // namespace

double lineLevel(int k) { return (k - (axis::kResponseScaleLines - 1)) * kLineStep; }

float levelY(double db, float height) {
    const double top = lineLevel(axis::kResponseScaleLines - 1), bottom = lineLevel(0);
    // NaN and infinities go to the bottom line, as clamp would let a NaN through to the path.
    const double v = std::clamp(std::isfinite(db) ? db : bottom, bottom, top);
    const double f0 = axis::responseLineFraction(0), f1 = axis::responseLineFraction(axis::kResponseScaleLines - 1);
    return static_cast<float>((f0 + (v - bottom) / (top - bottom) * (f1 - f0)) * height);
}

bool matches(const SpeanaTraceInfo& info, const DistortionTable& table) {
    // The test for count > 0 also protects reading(), which divides the width by it.
    return table.available && info.kind == SpeanaTraceInfo::Kind::Response && info.count > 0 &&
           table.steps == info.count && table.rate == info.smplrate;
}

void draw(Painter& painter, const SpeanaTraceInfo& info, const DistortionTable& table, float width, float height) {
    if (!matches(info, table)) return;
    // Without the flagged rows, a flagged point is a gap in the curves.
    const std::vector<const DistortionRow*> at = byIndex(info, table, false);
    // `level` writes the dB of a row and returns false where there is none. That lifts the pen,
    // and the next point with a level starts a new subpath.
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
    // Harmonic arrays start at H2, hence the h - 2.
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

    // The scale, beside the magnitude's numbers, and the legend at the bottom.
    const float x = 2 + painter.textWidth("-80") + painter.textWidth("  ");
    for (int k = 0; k < axis::kResponseScaleLines; ++k) {
        const float y = static_cast<float>(axis::responseLineFraction(k) * height) + 1.0f;
        painter.styledText(x, y, fixedText(lineLevel(k) + 0.0, 0), TextStyle{kThdColour, TextAlign::Left, false});
    }
    float lx = width * 0.3f;
    const float ly = static_cast<float>(axis::responseLineFraction(0) * height) - painter.textHeight() - 2;
    // Each entry moves lx on by its own width and two spaces, so the call order is the order on
    // screen.
    auto entry = [&](const std::string& text, const Colour& colour) {
        painter.styledText(lx, ly, text, TextStyle{colour, TextAlign::Left, true});
        lx += painter.textWidth(text) + painter.textWidth("  ");
    };
    entry("THD", kThdColour);
    for (int32_t h = 2; h <= PreciseDistortion::kHighest; ++h) entry("H" + std::to_string(h), kHarmonicColours[h - 2]);
    entry("dB re fundamental", kThdColour);
}

std::string reading(const SpeanaTraceInfo& info, const DistortionTable& table, float width, float x) {
    // Written as !(width > 0) so that a NaN width is refused too.
    if (!matches(info, table) || !(width > 0) || !std::isfinite(x)) return {};
    const float step = width / static_cast<float>(info.count);
    // The quotient is limited before lround so that a far-off x still fits the integer. With 50
    // points on a width of 500 the step is 10: x = 126 gives point 13, and x = 500 gives 50, held
    // to 49.
    const int32_t index = std::clamp(static_cast<int32_t>(std::lround(std::clamp(x / step, -1.0f, 1e6f))), 0,
                                     info.count - 1);
    // Flagged rows count here, so that the answer can name why a point has no figure.
    const std::vector<const DistortionRow*> at = byIndex(info, table, true);
    const DistortionRow* r = at[static_cast<std::size_t>(index)];
    if (!r) return "no distortion figure";
    if (!r->usable()) return "no distortion figure: " + distortionFlagText(r->flags, r->distortionFlags);
    std::string text;
    // THD is shown on the same condition as its curve in draw(): H2 must be measured.
    if (r->measured(2)) {
        text = "THD " + generalText(r->thdPercent(), 3) + " % (" + levelText(thdDb(*r)) + " dB)";
    } else {
        text = "THD n/a";
    }
    for (int32_t h = 2; h <= PreciseDistortion::kHighest; ++h) {
        text += ", H" + std::to_string(h) + " " + (r->measured(h) ? levelText(r->harmonicDb[h - 2]) : std::string("n/a"));
    }
    return text + " dB, THD+N " + generalText(r->thdNoisePercent(), 3) + " %";
}

}  // namespace scopelab::distortion_layer
