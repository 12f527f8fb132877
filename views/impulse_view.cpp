/*
 * Draws the latest sweep's impulse response on screen and answers what lies under the cursor. A
 * new measurement is reduced to an ImpulsePlot once, when it is handed over, and each redraw works
 * from that stored plot alone. Drawing also records the area it used, and the cursor reading
 * inverts the same mapping, so both agree on where a time lies. Unlike the report picture, the
 * view's vertical coordinate grows upwards, which puts the time labels near zero and the title
 * near the full height.
 */
#include "views/impulse_view.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace scopelab {
namespace {

constexpr Colour kBackground{0.12f, 0.16f, 0.19f, 1.0f};
constexpr Colour kGrid{0.45f, 0.50f, 0.52f, 1.0f};
constexpr Colour kEnvelope{0.0f, 1.0f, 0.1f, 1.0f};
constexpr Colour kGate{1.0f, 0.80f, 0.20f, 1.0f};
constexpr Colour kFloor{0.60f, 0.70f, 1.0f, 1.0f};
constexpr DashPattern kDash{{4.0f, 3.0f}, 2, 0.0f};

}  // namespace

ImpulseView::ImpulseView() : ViewSurface(8, 8) { needsDisplay(); }

void ImpulseView::show(const SweepResult& result, std::string gateText) {
    // The plot holds its own values, so the result need not outlive this call.
    plot_ = impulsePlot(result, kColumns);
    gateText_ = std::move(gateText);
    needsDisplay();
}

void ImpulseView::clear() {
    // A default plot is marked empty, which brings back the message in drawRect() and makes
    // readingAt() return nothing.
    plot_ = {};
    gateText_.clear();
    needsDisplay();
}

Rect ImpulseView::area(float lineHeight) {
    // The limits of 4 and 40 keep the plot usable for extreme fonts: at 40 its height is still 200
    // - 80 - 4 = 116. At 12 the area is 546 wide and 172 high.
    const double h = std::clamp(static_cast<double>(lineHeight), 4.0, kDefaultHeight / 5);
    return Rect{46, h + 2, kDefaultWidth - 54, kDefaultHeight - 2 * h - 4};
}

void ImpulseView::drawRect(Painter& painter) {
    // The flag stays set for the whole of the drawing, and both ways out clear it. A further early
    // return has to clear it as well.
    ignore.store(1, std::memory_order_release);
    Path whole(8);
    whole.appendRect(Rect{0, 0, kDefaultWidth, kDefaultHeight});
    painter.fill(whole, kBackground);
    if (plot_.empty) {
        painter.styledText(8.0f, static_cast<float>(kDefaultHeight / 2), "no sweep measured yet", TextStyle{});
        ignore.store(0, std::memory_order_release);
        return;
    }
    const float lh = painter.textHeight();
    // Stored for readingAt(), which has no painter to ask for the text height.
    const Rect a = drawnArea_ = area(lh);
    auto x = [&](double ms) { return static_cast<float>(a.x + plot_.across(ms) * a.width); };
    auto y = [&](double up) { return static_cast<float>(a.y + up * a.height); };
    const TextStyle marks{Colour{0.85f, 0.85f, 0.85f, 1.0f}, TextAlign::Right, false};

    Path grid(256);
    // Every mark a line; as many labelled as their lines' height leaves room for.
    const std::vector<double> levels = plot_.levelMarks();
    const double markStep = levels.size() > 1 ? a.height / static_cast<double>(levels.size() - 1) : a.height;
    const std::size_t labelEvery = static_cast<std::size_t>(std::max(1.0, std::ceil(lh / std::max(markStep, 1e-9))));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const float ly = y(plot_.up(levels[i]));
        grid.moveTo(static_cast<float>(a.x), ly);
        grid.lineTo(static_cast<float>(a.x + a.width), ly);
        if (i % labelEvery == 0) painter.styledText(static_cast<float>(a.x) - 4, ly - lh / 2, fixedText(levels[i], 0), marks);
    }
    for (double t : plot_.timeMarks()) {
        grid.moveTo(x(t), static_cast<float>(a.y));
        grid.lineTo(x(t), static_cast<float>(a.y + a.height));
        const std::string label = impulseTimeText(t);
        // A label that would cross the view's left or right edge is dropped, but its grid line has
        // already been added.
        if (x(t) - painter.textWidth(label) / 2 < 0 || x(t) + painter.textWidth(label) / 2 > kDefaultWidth) continue;
        painter.styledText(x(t), 1, label, TextStyle{marks.colour, TextAlign::Centre, false});
    }
    painter.stroke(grid, kGrid, &ViewSurface::kGridDash);
    Path frame(8);
    frame.appendRect(a);
    painter.stroke(frame, kGrid, nullptr);

    // The gate's weight, from the foot (0) to the top (1).
    Path gate(plot_.gate.size() + 2);
    for (std::size_t i = 0; i < plot_.gate.size(); ++i) {
        // The gate's end points lie on the edges of the area, and the clamp stops rounding from
        // drawing past them.
        const float gx = std::clamp(x(plot_.gate[i].ms), static_cast<float>(a.x), static_cast<float>(a.x + a.width));
        // The weight is already a fraction of the height; the levels below need up() to become
        // one.
        const float gy = y(plot_.gate[i].value);
        if (i == 0) gate.moveTo(gx, gy);
        else gate.lineTo(gx, gy);
    }
    painter.stroke(gate, kGate, nullptr);
    if (std::isfinite(plot_.floorDb)) {
        Path floor(2);
        floor.moveTo(static_cast<float>(a.x), y(plot_.up(plot_.floorDb)));
        floor.lineTo(static_cast<float>(a.x + a.width), y(plot_.up(plot_.floorDb)));
        painter.stroke(floor, kFloor, &kDash);
    }
    Path envelope(plot_.envelope.size() + 2);
    for (std::size_t i = 0; i < plot_.envelope.size(); ++i) {
        const ImpulsePoint& pt = plot_.envelope[i];
        // The first point opens the path and the rest extend it. An empty envelope leaves the path
        // without points.
        if (i == 0) envelope.moveTo(x(pt.ms), y(plot_.up(pt.value)));
        else envelope.lineTo(x(pt.ms), y(plot_.up(pt.value)));
    }
    painter.stroke(envelope, kEnvelope, nullptr);
    Path peak(2);
    peak.moveTo(x(plot_.peakMs), static_cast<float>(a.y));
    peak.lineTo(x(plot_.peakMs), static_cast<float>(a.y + a.height));
    painter.stroke(peak, kGate, &kDash);

    std::string title = "impulse response, dB re its peak; peak " + impulseTimeText(plot_.peakMs) + " (" +
                        fixedText(plot_.delaySamples, 3) + " samples)";
    if (std::isfinite(plot_.floorDb)) title += "; floor " + fixedText(plot_.floorDb, 1) + " dB";
    if (!gateText_.empty()) title += "; " + gateText_;
    painter.styledText(static_cast<float>(a.x), static_cast<float>(kDefaultHeight) - lh - 1, title,
                       TextStyle{Colour{1.0f, 1.0f, 1.0f, 1.0f}, TextAlign::Left, false});
    ignore.store(0, std::memory_order_release);
}

std::string ImpulseView::readingAt(double x) const {
    // Without an envelope there is no nearest point to dereference further down.
    if (plot_.empty || plot_.envelope.empty()) return {};
    const Rect a = drawnArea_;
    if (x < a.x || x > a.x + a.width) return {};
    // The inverse of across(): x = 319 in an area from 46 with width 546 is exactly halfway
    // through the time window.
    const double ms = plot_.firstMs + (x - a.x) / a.width * (plot_.lastMs - plot_.firstMs);
    // Searches for the column closest in time. Where the envelope doesn't reach the cursor, as
    // before the sweep's first sample, this is its nearest end point.
    const auto nearest = std::min_element(plot_.envelope.begin(), plot_.envelope.end(),
                                          [ms](const ImpulsePoint& p, const ImpulsePoint& q) {
                                              return std::abs(p.ms - ms) < std::abs(q.ms - ms);
                                          });
    // Stays zero if the time falls in no segment of the gate curve.
    double weight = 0;
    for (std::size_t i = 1; i < plot_.gate.size(); ++i) {
        const ImpulsePoint &p = plot_.gate[i - 1], &q = plot_.gate[i];
        if (ms >= p.ms && ms <= q.ms) {
            // Interpolates between the two neighbouring points: a quarter of the way from 1.0 to
            // 0.6 reads 0.9. A segment of no length would divide by zero and takes its end value
            // instead.
            weight = q.ms > p.ms ? p.value + (q.value - p.value) * (ms - p.ms) / (q.ms - p.ms) : q.value;
            break;
        }
    }
    // Time and level are those of the column found, while the gate weight belongs to the cursor's
    // exact time, so the two can differ slightly in position.
    return impulseTimeText(nearest->ms) + "  " + fixedText(nearest->value, 1) + " dB re the peak  (gate " +
           fixedText(weight, 2) + ")";
}

}  // namespace scopelab
