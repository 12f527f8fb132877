/*
 * Draws the reference or difference, further channels, limits and unreliable mark over a response
 * plot, and writes their labels. Scales turns dB and degrees into y; x comes from a point's index
 * in the set, or from responseLayerX for a bare frequency, so that both kinds of curve share one
 * axis. Each curve is gathered in a BrokenLine with a flag per point saying whether it has a value
 * there, then stroked. The line pass and the text pass carry nothing from one to the other: they
 * repeat the same tests, which keeps labels and curves in step.
 */
#include "views/response_layer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace scopelab {
namespace {

// A reference may hold any finite value; a point far off the view is held a
// view's height beyond it, so the painter never meets a huge coordinate.
struct Scales {
    double h;
    double held(double y) const { return std::clamp(y, -h, 2 * h); }
    // With h = 500, 0 dB lies at 50 + 360 = 410 and -20 dB at 320. +200 dB would give 1310 and is
    // held at 1000.
    double magnitudeY(double db) const { return held(0.1 * h + db / 20.0 * (0.18 * h) + 0.72 * h); }
    // With h = 500, 0 degrees lies at 50 + 225 = 275, 180 at 455 and -180 at 95.
    double phaseY(double degrees) const { return held(0.1 * h + degrees / 360.0 * (0.72 * h) + 0.45 * h); }
};

// Bounds every loop over the set, so a step count that is negative or above the capacity cannot
// lead to a bad index.
int32_t pointCount(const ResponsePointSet& set) { return std::clamp(set.steps, 0, ResponsePointSet::kCapacity); }

// Also keeps the logarithms in responseLayerX defined, since a frequency that is zero, negative or
// not finite is refused. The upper bound is half the sample rate.
bool usable(const ResponsePointSet& set, int32_t k) {
    const double hz = set.hz[k];
    return std::isfinite(hz) && hz > 0 && hz <= set.rate / 2.0;
}

// The limits' magnitude curves at the points, crosses on the failing
// points, and the verdict with the worst point in the upper right corner.
void drawLimits(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, const Scales& scales,
                float width, float height) {
    // The caller must have checked that limits are present and that the set has at least one
    // point, as dx divides by n.
    const LimitsVerdict& verdict = *shown.limits;
    const LimitCurve& curve = verdict.limits.magnitude;
    const int32_t n = pointCount(set);
    const float dx = width / static_cast<float>(n);
    static const DashPattern kDash{{5.0f, 3.0f}, 2, 0.0f};
    for (const bool upper : {false, true}) {
        BrokenLine line(static_cast<std::size_t>(n), false);
        for (int32_t k = 0; k < n; ++k) {
            // Stays empty where the point is unusable, the curve does not cover its frequency, or
            // this side of the limit is open. The 0 put in below only feeds the scale; the flag
            // given to add marks the gap.
            std::optional<double> bound;
            if (usable(set, k) && curve.covers(set.hz[k])) {
                const LimitPoint at = curve.at(set.hz[k]);
                bound = upper ? at.upper : at.lower;
            }
            const double db = bound.value_or(0);
            line.add(bound.has_value(), static_cast<float>(k) * dx, static_cast<float>(scales.magnitudeY(db)), db);
        }
        painter.stroke(line.path(), response_layer_colours::kLimit, &kDash);
    }
    const ResponseCurve& rows = shown.exported();
    for (const JudgedPoint& p : verdict.points) {
        if (p.verdict != PointVerdict::kFail) continue;
        // The match is by exact equality, so a cross needs a row holding the very same frequency
        // value. A failing point without such a row, a finite level or an x gets no cross.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ResponseRow& r) { return r.hz == p.hz; });
        float x = 0;
        if (row == rows.end() || !std::isfinite(row->db) || !responseLayerX(set, width, p.hz, x)) continue;
        const float y = static_cast<float>(scales.magnitudeY(row->db)), r = 4;
        Path cross(4);
        cross.moveTo(x - r, y - r);
        cross.lineTo(x + r, y + r);
        cross.moveTo(x - r, y + r);
        cross.lineTo(x + r, y - r);
        painter.stroke(cross, response_layer_colours::kLimit, nullptr);
    }
    TextStyle style;
    style.colour = response_layer_colours::kLimit;
    const std::string worst = verdict.worstText();
    painter.styledText(2, height * 0.1f + 3 + 2 * (painter.textHeight() + 4),
                       "limits " + verdict.file + ": " + verdict.word() + (worst.empty() ? "" : ", " + worst), style);
}

}  // namespace

// Finds the first and last usable points, a and b, and places hz between them by the ratio of
// logarithms. With points at 10, 100, 1000 and 10000 Hz on a width of 400, 1000 Hz gives u = 3 * 2
// / 3 = 2 and x = 200, the same as index 2 times dx. Frequencies beyond the end points are
// extrapolated, so x may fall outside the view: 1 Hz gives -100.
bool responseLayerX(const ResponsePointSet& set, float width, double hz, float& x) {
    const int32_t n = pointCount(set);
    int32_t a = -1, b = -1;
    for (int32_t k = 0; k < n; ++k) {
        if (!usable(set, k)) continue;
        if (a < 0) a = k;
        b = k;
    }
    // Two usable points with rising frequencies are needed, or the divisor's logarithm would be
    // zero or negative. The negated test also turns away a NaN. x is left untouched here.
    if (a < 0 || b <= a || !(hz > 0) || set.hz[b] <= set.hz[a]) return false;
    const double u = a + (b - a) * std::log(hz / set.hz[a]) / std::log(static_cast<double>(set.hz[b]) / set.hz[a]);
    x = static_cast<float>(u * width / n);
    return std::isfinite(x);
}

namespace {

// The x of the frequency below which the points are unreliable, when some
// point of `set` lies below it and the mark falls inside the view.
bool unreliableMarkX(const ResponsePointSet& set, float width, float& x40) {
    bool anyLow = false;
    for (int32_t k = 0; k < pointCount(set); ++k) anyLow = anyLow || (usable(set, k) && set.hz[k] < kReliableFromHz);
    // The mark must lie strictly inside the view, because responseLayerX also succeeds for places
    // beyond its edges.
    return anyLow && responseLayerX(set, width, kReliableFromHz, x40) && x40 > 0 && x40 < width;
}

// Shared by the curves and the label's swatch, so the two cannot differ in colour.
const Colour& referenceColour(const ResponseShown& shown) {
    return shown.comparing() ? response_layer_colours::kDifference : response_layer_colours::kReference;
}

}  // namespace

void drawResponseLayer(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                       float height) {
    drawResponseLayerLines(painter, set, shown, width, height);
    drawResponseLayerTexts(painter, set, shown, width, height);
}

void drawResponseLayerLines(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                            float height) {
    const int32_t n = pointCount(set);
    if (n < 1) return;
    const Scales scales{height};
    const float dx = width / static_cast<float>(n);
    const bool comparing = shown.comparing();

    if (shown.reference) {
        // The difference rows may outnumber the set's points, so room is made for the larger of
        // the two.
        const std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(n), shown.difference.size());
        BrokenLine magnitude(capacity, false), phase(capacity, true);
        const ResponseCurve& reference = shown.reference->curve;
        if (comparing && shown.precise) {
            // The difference the outputs hold: the precise points minus the
            // reference, at the points' own frequencies.
            for (const ResponseRow& d : shown.difference) {
                float x = 0;
                const bool has =
                    responseLayerX(set, width, d.hz, x) && std::isfinite(d.db) && std::isfinite(d.degrees);
                magnitude.add(has, x, static_cast<float>(scales.magnitudeY(d.db)), d.db);
                phase.add(has, x, static_cast<float>(scales.phaseY(d.degrees)), d.degrees);
            }
        }
        // Skipped as a whole when the precise difference has been added above; otherwise the
        // curves would hold both sets of points.
        for (int32_t k = 0; k < n && !(comparing && shown.precise); ++k) {
            ResponseRow r;
            bool has = usable(set, k) && interpolateAt(reference, set.hz[k], r);
            double db = 0, degrees = 0;
            if (has && comparing) {
                // The set holds magnitude in decades and phase in turns: -0.5 becomes -10 dB and
                // 0.25 becomes 90 degrees, the reference's units.
                db = 20.0 * set.mag[k] - r.db;
                // Measured 170 minus reference -170 is 340 degrees, the same angle as -20, hence
                // the wrap after subtracting.
                degrees = wrapDegrees(360.0 * set.pha[k] - r.degrees);
            } else if (has) {
                db = r.db;
                degrees = r.degrees;
            }
            // One value that is not finite drops the point from both curves, so magnitude and
            // phase break at the same places.
            has = has && std::isfinite(db) && std::isfinite(degrees);
            const float x = static_cast<float>(k) * dx;
            magnitude.add(has, x, static_cast<float>(scales.magnitudeY(db)), db);
            phase.add(has, x, static_cast<float>(scales.phaseY(degrees)), degrees);
        }
        const Colour& colour = referenceColour(shown);
        painter.stroke(magnitude.path(), colour, nullptr);
        painter.stroke(phase.path(), colour, nullptr);
    }

    float x40 = 0;
    if (unreliableMarkX(set, width, x40)) {
        static const DashPattern kDash{{3.0f, 3.0f}, 2, 0.0f};
        Path mark(2);
        mark.moveTo(x40, height * 0.1f);
        mark.lineTo(x40, height);
        painter.stroke(mark, response_layer_colours::kUnreliable, &kDash);
    }

    // Further channels, at their own frequencies.
    for (std::size_t i = 0; i < shown.otherChannels.size(); ++i) {
        const ShownChannel& other = shown.otherChannels[i];
        BrokenLine magnitude(other.curve.size(), false), phase(other.curve.size(), true);
        for (const ResponseRow& r : other.curve) {
            float x = 0;
            // The frequency is placed on the axis of the set on view, not by the row's own index,
            // as a channel may have other frequencies or another number of rows.
            const bool has = responseLayerX(set, width, r.hz, x) && std::isfinite(r.db) && std::isfinite(r.degrees);
            magnitude.add(has, x, static_cast<float>(scales.magnitudeY(r.db)), r.db);
            phase.add(has, x, static_cast<float>(scales.phaseY(r.degrees)), r.degrees);
        }
        // Colours repeat after the fourth further channel. The names in the text pass use the same
        // index rule, so both must change together.
        const Colour& colour = response_layer_colours::kChannels[i % response_layer_colours::kChannelColours];
        painter.stroke(magnitude.path(), colour, nullptr);
        painter.stroke(phase.path(), colour, nullptr);
    }

    // Drawn last, so the limits and crosses lie over the other curves.
    if (shown.limits) drawLimits(painter, set, shown, scales, width, height);
}

void drawResponseLayerTexts(Painter& painter, const ResponsePointSet& set, const ResponseShown& shown, float width,
                            float height) {
    if (pointCount(set) < 1) return;
    // The labels' row, inside the grid above its lowest line.
    const float y = height * 0.1f + 3;
    if (shown.reference) {
        // The reference's label; a long file name is cut.
        std::string name = shown.reference->name();
        if (name.size() > 28) {
            // Cutting at 25 bytes plus three dots keeps the name within 28. If byte 25 continues a
            // two-byte UTF-8 character begun at 24, the cut moves back to 24.
            std::size_t cut = 25;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
            name = name.substr(0, cut) + "...";
        }
        const std::string label = (shown.comparing() ? "measured - " : "reference ") + name;
        const float middle = y + painter.textHeight() / 2;
        Path swatch(2);
        swatch.moveTo(width * 0.5f, middle);
        swatch.lineTo(width * 0.5f + 14, middle);
        painter.stroke(swatch, referenceColour(shown), nullptr);
        painter.styledText(width * 0.5f + 18, y, label, TextStyle{});
    }

    // Further channels' names, side by side at the foot, each in its curve's colour.
    float labelX = 2;
    for (std::size_t i = 0; i < shown.otherChannels.size(); ++i) {
        const std::string& name = shown.otherChannels[i].name;
        TextStyle style;
        style.colour = response_layer_colours::kChannels[i % response_layer_colours::kChannelColours];
        painter.styledText(labelX, height - painter.textHeight() - 4, name, style);
        // Each name starts 12 units after the measured end of the one before.
        labelX += painter.textWidth(name) + 12;
    }

    float x40 = 0;
    if (unreliableMarkX(set, width, x40)) {
        painter.styledText(2, y, "< " + std::to_string(static_cast<int>(kReliableFromHz)) + " Hz unreliable",
                           TextStyle{response_layer_colours::kUnreliable, TextAlign::Left, true});
    }

    // After dropouts: the sweeps and points they touched, a part a line, in
    // the lower left corner above the mark's label.
    if (shown.precise) {
        const std::vector<std::string> parts = shown.preciseInfo.dropoutParts();
        const float line = painter.textHeight() + 4;
        TextStyle style;
        style.colour = response_layer_colours::kDropout;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Counting down keeps reading order: of two parts, the first is two lines above the
            // label row and the second one line above it.
            painter.styledText(2, y + line * static_cast<float>(parts.size() - i), parts[i], style);
        }
    }
}

}  // namespace scopelab
