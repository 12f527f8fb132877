/*
 * Turns a sweep result into a drawable description of its impulse response: a time window around
 * the first gate, a level scale, an envelope reduced to columns and the gate's weight curve.
 * Positions start as sample numbers and are stored in milliseconds, levels in dB relative to the
 * peak. Drawing code then asks the finished plot for fractions and marks, so the same numbers
 * serve any size of output.
 */
#include "views/impulse_plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/number_text.h"

namespace scopelab {

double ImpulsePlot::up(double db) const {
    // NaN and infinite levels go to the foot, as clamp would pass a NaN through.
    if (!std::isfinite(db)) return 0;
    return std::clamp((db - bottomDb) / (topDb - bottomDb), 0.0, 1.0);
}

std::vector<double> ImpulsePlot::timeMarks() const {
    const double span = lastMs - firstMs;
    std::vector<double> marks;
    // A NaN, zero or infinite span has no usable step, and the loop below might not end.
    if (!(span > 0) || !std::isfinite(span)) return marks;
    const double raw = span / 6;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    // From -18.8 to 108.8 ms the raw step is 21.3, the decade 10 and the step 50, which gives
    // marks at 0, 50 and 100.
    const double step = raw <= decade ? decade : raw <= 2 * decade ? 2 * decade : raw <= 5 * decade ? 5 * decade : 10 * decade;
    for (double t = std::ceil(firstMs / step) * step; t <= lastMs + 1e-9 * span; t += step) marks.push_back(t);
    return marks;
}

std::vector<double> ImpulsePlot::levelMarks() const {
    std::vector<double> marks;
    for (double db = topDb; db >= bottomDb - 1e-9; db -= 20) marks.push_back(db);
    return marks;
}

ImpulsePlot impulsePlot(const SweepResult& r, int32_t columns) {
    ImpulsePlot p;
    // Returns the plot still marked empty. A zero peak has to stop here because the envelope is
    // divided by it.
    if (r.gates.empty() || r.impulse.empty() || r.rate <= 0 || columns < 2 || r.peak == 0) return p;
    const SweepGate& g = r.gates.front();
    const double rate = r.rate;
    // Both sides are at least one sample long, since the gate weight divides by them.
    const double before = std::max(g.centre - static_cast<double>(g.first), 1.0);
    const double after = std::max(static_cast<double>(g.last) - g.centre, 1.0);
    const double margin = 0.08 * (before + after);
    const double first = static_cast<double>(g.first) - margin, last = static_cast<double>(g.last) + margin;
    auto ms = [rate](double n) { return n / rate * 1e3; };
    p.empty = false;
    p.firstMs = ms(first);
    p.lastMs = ms(last);
    p.peakMs = ms(r.delaySamples);
    p.delaySamples = r.delaySamples;
    p.floorDb = r.noiseFloorDb;
    p.gateFirstMs = ms(static_cast<double>(g.first));
    p.gateLastMs = ms(static_cast<double>(g.last));
    // Twenty dB under the floor, in whole 20 dB steps, between -200 and -60.
    const double lowest = std::isfinite(r.noiseFloorDb) ? r.noiseFloorDb - 20 : -140;
    // A noise floor of -87 dB gives -107, which rounds down to -120.
    p.bottomDb = std::clamp(std::floor(lowest / 20) * 20, -200.0, -60.0);

    const double peak = std::abs(r.peak);
    const int64_t size = static_cast<int64_t>(r.impulse.size());
    const double perColumn = (last - first) / columns;
    for (int32_t c = 0; c < columns; ++c) {
        const double from = first + c * perColumn, to = from + perColumn;
        // Each column takes the samples from its left edge up to but not including its right edge,
        // so neighbours don't share one.
        int64_t a = static_cast<int64_t>(std::ceil(from)), b = static_cast<int64_t>(std::ceil(to)) - 1;
        // A column narrower than a sample may hold none: from 10.2 to 10.7 takes sample 10, the
        // nearest to its middle.
        if (b < a) a = b = static_cast<int64_t>(std::lround(from + 0.5 * perColumn));
        a = std::max<int64_t>(a, 0);
        b = std::min<int64_t>(b, size - 1);
        // Columns wholly outside the recording give no point. They lie only at the two ends, so
        // the envelope has no inner gaps.
        if (b < a) continue;
        double largest = 0;
        for (int64_t n = a; n <= b; ++n) largest = std::max(largest, std::abs(r.impulse[static_cast<size_t>(n)]));
        const double db = largest > 0 ? std::max(20 * std::log10(largest / peak), kSweepFloorDb) : kSweepFloorDb;
        p.envelope.push_back({ms(from + 0.5 * perColumn), db});
    }

    // The gate as the analysis weighs it: flat, each side tapered by a raised
    // cosine over its outer quarter.
    constexpr double kFlat = 0.75;
    constexpr int kGateSteps = 200;
    p.gate.push_back({p.firstMs, 0});
    for (int i = 0; i <= kGateSteps; ++i) {
        const double n = static_cast<double>(g.first) + (static_cast<double>(g.last - g.first)) * i / kGateSteps;
        const double u = n - g.centre;
        // Distance from the centre as a fraction of that side's length, as the two sides may
        // differ.
        const double x = u < 0 ? -u / before : u / after;
        // At x = 0.875, halfway through the taper, the cosine is zero and the weight 0.5.
        const double w = x <= kFlat ? 1 : x >= 1 ? 0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (x - kFlat) / (1 - kFlat));
        p.gate.push_back({ms(n), w});
    }
    p.gate.push_back({p.lastMs, 0});
    return p;
}

std::string impulseTimeText(double ms) {
    const double a = std::abs(ms);
    const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
    // Adding 0.0 removes the sign of a negative zero, which timeMarks() produces when its first
    // mark is zero and the window starts before it.
    return fixedText(ms + 0.0, decimals) + " ms";
}

}  // namespace scopelab
