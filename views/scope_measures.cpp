/*
 * Reduces a trace to its levels from one pass over the samples, then searches it for a period that
 * converts to hertz.
 */
#include "views/scope_measures.h"

#include <cmath>

#include "views/scope_period.h"

namespace scopelab::scope {

TraceMeasures measureTrace(const float* s, int32_t count, int32_t drawn) {
    TraceMeasures m;
    const SampleSpan span = spanOf(s, count);
    const int32_t n = span.count;
    const double low = span.low, high = span.high, sum = span.sum, squares = span.squares;
    // An infinite sample makes the squares non-finite, so the result stays invalid with its
    // measures at 0.
    if (n == 0 || !std::isfinite(sum) || !std::isfinite(squares)) return m;
    m.valid = true;
    m.samples = n;
    m.vpp = high - low;
    m.mean = sum / n;
    m.rms = std::sqrt(squares / n);
    m.periodSamples = findPeriod(s, drawn < count ? count : drawn);
    return m;
}

double frequencyHz(const TraceMeasures& m, int32_t smplrate) {
    if (!(m.periodSamples > 0) || smplrate <= 0) return 0;
    return smplrate / m.periodSamples;
}

}  // namespace scopelab::scope
