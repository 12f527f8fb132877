/*
 * Makes one pass over the trace for its extremes and sums, stopping at the first NaN, then, unless
 * the trace is flat, a second for the rising mean crossings whose spacing frequencyHz turns into
 * hertz.
 */
#include "views/scope_measures.h"

#include <cmath>

namespace scopelab::scope {

TraceMeasures measureTrace(const float* s, int32_t count) {
    TraceMeasures m;
    int32_t n = 0;
    double sum = 0, squares = 0;
    double low = 0, high = 0;
    for (; n < count; ++n) {
        const double v = s[n];
        if (std::isnan(v)) break;
        if (n == 0 || v < low) low = v;
        if (n == 0 || v > high) high = v;
        sum += v;
        squares += v * v;
    }
    if (n == 0 || !std::isfinite(sum) || !std::isfinite(squares)) return m;
    m.valid = true;
    m.samples = n;
    m.vpp = high - low;
    m.mean = sum / n;
    m.rms = std::sqrt(squares / n);
    if (!(m.vpp > 0)) return m;

    // With a vpp of 2 and a mean of 0, a sample must fall below -0.1 before the next rise to 0
    // counts.
    const double hysteresis = 0.1 * m.vpp / 2;
    bool armed = false;
    int32_t crossings = 0;
    double first = 0, last = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = s[i];
        if (v < m.mean - hysteresis) {
            armed = true;
        } else if (armed && v >= m.mean && i > 0) {
            // Where the line between the two samples meets the mean.
            const double before = s[i - 1];
            const double at = (i - 1) + (m.mean - before) / (v - before);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    // Crossings at 10, 58 and 106 span two periods, so 96 / 2 gives 48 samples, or 1000 Hz at
    // 48000.
    if (crossings >= 2) m.periodSamples = (last - first) / (crossings - 1);
    return m;
}

double frequencyHz(const TraceMeasures& m, int32_t smplrate) {
    if (!(m.periodSamples > 0) || smplrate <= 0) return 0;
    return smplrate / m.periodSamples;
}

}  // namespace scopelab::scope
