/*
 * Draws a measured sweep's magnitude and phase against a log frequency axis and finds the measured
 * point under a cursor. The axis comes from the first and last measured points, and
 * sweepResponseX() maps the grid, the measurement, the reference and the difference onto it, so
 * they all line up. readSweepResponse() runs the same mapping backwards, from x to a frequency and
 * then to a row. Both directions rely on the measured rows being in rising frequency.
 */
#include "views/sweep_response_layer.h"

#include <algorithm>
#include <cmath>

#include "views/axis_numbers.h"
#include "views/response_layer.h"

namespace scopelab {
namespace {

constexpr Colour kBackground{0.3f, 0.5f, 0.5f, 1.0f};
constexpr Colour kBorder{0.25f, 0.2f, 0.1f, 1.0f};
constexpr Colour kGrid{0.15f, 0.2f, 0.2f, 0.5f};
constexpr Colour kMagnitude{0.0f, 1.0f, 0.1f, 1.0f};
constexpr Colour kPhase{1.0f, 1.0f, 0.55f, 1.0f};
constexpr DashPattern kDash{{2.0f, 1.0f}, 2, 0.0f};

// Height grows upwards: 0 dB lies at 0.82 of the height and -20 dB at 0.64. The clamp lets a curve
// run just past either edge; its negative lower bound also ends the grid loop in
// drawSweepResponse().
float magnitudeY(double db, float height) {
    return static_cast<float>(height * std::clamp(0.82 + 0.18 * db / 20.0, -0.05, 1.05));
}
// Not clamped: 180 degrees lies at 0.91 of the height and -180 at 0.19.
float phaseY(double degrees, float height) { return static_cast<float>(height * (0.55 + 0.72 * degrees / 360.0)); }

void drawCurve(Painter& painter, const ResponseShown& shown, const ResponseCurve& curve, float width, float height,
               const Colour& magnitude, const Colour& phase) {
    Path mag(curve.size() + 1), pha(2 * curve.size() + 1);
    bool first = true;
    double lastDeg = 0;
    for (const ResponseRow& row : curve) {
        float x = 0;
        // A reference may reach beyond the measured range; its points out there are skipped.
        if (!sweepResponseX(shown, width, row.hz, x) || x < 0 || x > width) continue;
        if (!std::isfinite(row.db) || !std::isfinite(row.degrees)) {
            // A row without finite values leaves a gap: the next good one starts both lines
            // afresh.
            first = true;
            continue;
        }
        if (first) {
            mag.moveTo(x, magnitudeY(row.db, height));
            pha.moveTo(x, phaseY(row.degrees, height));
        } else {
            mag.lineTo(x, magnitudeY(row.db, height));
            // A wrap of the phase breaks its line.
            if (std::abs(row.degrees - lastDeg) > 180) pha.moveTo(x, phaseY(row.degrees, height));
            else pha.lineTo(x, phaseY(row.degrees, height));
        }
        // Kept for the wrap test: from 179 to -179 is a step of 358, so the pen lifts.
        lastDeg = row.degrees;
        first = false;
    }
    painter.stroke(mag, magnitude, nullptr);
    painter.stroke(pha, phase, nullptr);
}

}  // namespace

// On false, x is left as it was. On true it may lie outside 0 to width, so callers check. With a
// sweep from 20 to 20000 Hz and a width of 600, 200 Hz gives x = 200. The negated tests also turn
// away NaN.
bool sweepResponseX(const ResponseShown& shown, float width, double hz, float& x) {
    const ResponseCurve& c = shown.measured;
    if (c.size() < 2 || !(hz > 0) || !(c.front().hz > 0) || !(c.back().hz > c.front().hz)) return false;
    const double lo = std::log10(c.front().hz), hi = std::log10(c.back().hz);
    x = static_cast<float>((std::log10(hz) - lo) / (hi - lo) * width);
    return true;
}

void drawSweepResponse(Painter& painter, const ResponseShown& shown, const std::string& title, float width,
                       float height) {
    Path whole(8);
    whole.appendRect(Rect{0, 0, width, height});
    painter.fill(whole, kBackground);
    painter.stroke(whole, kBorder, nullptr);
    if (shown.measured.size() < 2) {
        painter.styledText(8.0f, height / 2, "no sweep measured yet", TextStyle{});
        return;
    }
    // Decades and their 2 and 5 across; every 20 dB up (0 dB at 0.82).
    Path grid(256);
    const double lo = shown.measured.front().hz, hi = shown.measured.back().hz;
    const TextStyle marks{Colour{1.0f, 1.0f, 1.0f, 1.0f}, TextAlign::Centre, false};
    // Starts at the power of ten at or below the first point: for 20 Hz that is 10, whose own line
    // is then skipped as below the range.
    for (double decade = std::pow(10.0, std::floor(std::log10(lo))); decade <= hi; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            float x = 0;
            const double f = m * decade;
            if (f < lo || f > hi || !sweepResponseX(shown, width, f, x)) continue;
            grid.moveTo(x, 0);
            grid.lineTo(x, height);
            const std::string label = axis::formatFrequency(f);
            const float half = painter.textWidth(label) / 2;
            // A label that would cross an edge is dropped, but its grid line stays.
            if (x - half >= 0 && x + half <= width) painter.styledText(x, 2, label, marks);
        }
    }
    // Gives lines at 0, -20, -40, -60 and -80 dB; -100 falls below the bottom and stops the loop.
    for (double db = 0; magnitudeY(db, height) > 0; db -= 20) {
        grid.moveTo(0, magnitudeY(db, height));
        grid.lineTo(width, magnitudeY(db, height));
    }
    painter.stroke(grid, kGrid, &kDash);

    // Drawn before the measurement, which therefore lies on top of it.
    if (shown.reference && !shown.reference->curve.empty())
        drawCurve(painter, shown, shown.reference->curve, width, height, response_layer_colours::kReference,
                  response_layer_colours::kReference);
    drawCurve(painter, shown, shown.measured, width, height, kMagnitude, kPhase);
    if (shown.comparing())
        drawCurve(painter, shown, shown.difference, width, height, response_layer_colours::kDifference,
                  response_layer_colours::kDifference);
    painter.styledText(4, height - painter.textHeight() - 2, title, TextStyle{Colour{1.0f, 1.0f, 1.0f, 1.0f}, TextAlign::Left, true});
}

cursors::ResponseReading readSweepResponse(const ResponseShown& shown, float width, float x) {
    cursors::ResponseReading r;
    const ResponseCurve& c = shown.measured;
    float x0 = 0, x1 = 0;
    // Only the success of these calls matters. An empty curve fails the first one, so back() is
    // never reached on it.
    if (!sweepResponseX(shown, width, c.empty() ? 0 : c.front().hz, x0) ||
        !sweepResponseX(shown, width, c.back().hz, x1))
        return r;
    // The points are in rising frequency: the nearest by x.
    const double lo = std::log10(c.front().hz), hi = std::log10(c.back().hz);
    const double hz = std::pow(10.0, lo + std::clamp(static_cast<double>(x) / width, 0.0, 1.0) * (hi - lo));
    const auto above = std::lower_bound(c.begin(), c.end(), hz, [](const ResponseRow& row, double f) { return row.hz < f; });
    // Rounding in the power can put hz just above the last row; the last row is then taken.
    auto nearest = above == c.end() ? above - 1 : above;
    // Distance is compared as ratios, as on the screen: between 100 and 1000 Hz, 400 picks 1000
    // (2.5 times away against 4).
    if (above != c.begin() && above != c.end() && std::log(hz / (above - 1)->hz) < std::log(above->hz / hz))
        nearest = above - 1;
    r.valid = std::isfinite(nearest->db);
    r.index = static_cast<int32_t>(nearest - c.begin());
    r.hz = nearest->hz;
    r.db = nearest->db;
    r.deg = nearest->degrees;
    return shown.comparing() ? cursors::comparedReading(r, shown.difference) : r;
}

}  // namespace scopelab
