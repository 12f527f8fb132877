#include "views/scope_period.h"

#include <algorithm>
#include <cmath>

namespace scopelab::scope {
namespace {

// Crossings kept: a crossing takes at least two samples, and a trace holds
// at most 2500; past this many the samples after the last kept one are left
// out.
constexpr int32_t kMaxCrossings = 1280;
// The largest mismatch of samples one period apart (squared differences over
// the power about the mean, 0 for a perfect repeat): noise 30 dB below the
// waveform.
constexpr double kMaxMismatch = 1e-3;
// The hysteresis levels tried, in halves of the peak-to-peak: the lowest
// finds the most crossings; a higher one leaves out a small wave that
// reaches past the lowest in some periods only, as the samples fall.
constexpr double kHysteresis[] = {0.1, 0.3, 0.6};

// The waveform at position x (0 <= x <= n - 1), straight between samples.
double valueAt(const float* s, int32_t n, double x) {
    const auto i = static_cast<int32_t>(x);
    if (i >= n - 1) return s[n - 1];
    return s[i] + (x - i) * (static_cast<double>(s[i + 1]) - s[i]);
}

// How far each sample misses the waveform `lag` samples on, allowing
// `slack` samples of time either side (the period's own doubt, and where
// between two samples an edge fell): the squares of what lies outside that,
// over the power; 1 for no power. Above `limit` the answer is only known to
// be above it: the walk stops once the squares outside pass `limit` times
// `energy` (twice the power about the mean of all the samples, which no
// overlap exceeds), as most shifts tried are refused within a few samples.
double mismatch(const float* s, int32_t n, double mean, double lag, double slack, double limit, double energy) {
    double outside = 0, power = 0;
    for (int32_t k = 0; k + lag + slack <= n - 1; ++k) {
        const double from = k + lag - slack, to = k + lag + slack;
        double lo = valueAt(s, n, from), hi = lo;
        const double end = valueAt(s, n, to);
        lo = std::min(lo, end);
        hi = std::max(hi, end);
        for (auto j = static_cast<int32_t>(std::ceil(from)); j < to; ++j) {
            lo = std::min(lo, static_cast<double>(s[j]));
            hi = std::max(hi, static_cast<double>(s[j]));
        }
        const double v = s[k];
        const double off = v < lo ? lo - v : v > hi ? v - hi : 0;
        outside += off * off;
        power += 2 * (v - mean) * (v - mean);
        if (outside > limit * energy) return 1;
    }
    return power > 0 ? outside / power : 1;
}

// Whether each crossing, moved on by `period`, meets one within `tolerance`
// (each crossing of the last period is the image of an earlier one, so its
// own image is past the samples and not asked for).
bool crossingsRepeat(const double* t, int32_t k, double period, double tolerance) {
    int32_t j = 0;
    for (int32_t i = 0; i < k; ++i) {
        const double wanted = t[i] + period;
        if (wanted > t[k - 1] + tolerance) break;
        while (j < k && t[j] < wanted - tolerance) ++j;
        if (j == k || t[j] > wanted + tolerance) return false;
    }
    return true;
}

// The period from the first crossing to the latest a whole number of periods
// on, found period by period from the last one matched, so the guess never
// drifts by more than the tolerance.
double refinedPeriod(const double* t, int32_t k, double period, double tolerance) {
    double matched = t[0];
    int32_t j = 1;
    for (int32_t cycles = 1;; ++cycles) {
        const double wanted = matched + period;
        if (wanted > t[k - 1] + tolerance) return period;
        while (j < k && t[j] < wanted - tolerance) ++j;
        if (j == k || t[j] > wanted + tolerance) return period;
        matched = t[j];
        period = (matched - t[0]) / cycles;
    }
}

// The whole number of periods, up to eight and half the samples' span, whose
// length lies nearest a whole number of samples: between samples the
// straight line strays far from a tone near half the rate, and there the
// samples compared are where samples are.
double comparedLag(double period, double span) {
    double best = period, bestOff = 1;
    for (int32_t c = 1; c <= 8 && c * period <= span / 2; ++c) {
        const double off = std::fabs(c * period - std::round(c * period));
        if (off < bestOff - 1e-9) {
            best = c * period;
            bestOff = off;
        }
    }
    return best;
}

// The period from the rising crossings of the mean with `hysteresis`: a
// crossing counts when the waveform goes from below the mean less the
// hysteresis to above the mean plus it, and lies where it last passed the
// mean on the way (so a dip or a peak that just touches the mean, which the
// samples catch in some periods only, is no crossing).
double periodAbove(const float* s, int32_t n, double mean, double hysteresis, double energy) {
    double t[kMaxCrossings];
    int32_t k = 0;
    bool armed = false;
    double passed = -1;
    for (int32_t i = 0; i < n; ++i) {
        const double v = s[i];
        if (v < mean - hysteresis) {
            armed = true;
            passed = -1;
        } else if (armed && v >= mean && i > 0 && s[i - 1] < mean) {
            // Where the line between the two samples meets the mean.
            const double before = s[i - 1];
            passed = (i - 1) + (mean - before) / (v - before);
        }
        if (armed && passed >= 0 && v > mean + hysteresis) {
            if (k == kMaxCrossings) {
                n = i;
                break;
            }
            t[k++] = passed;
            armed = false;
            passed = -1;
        }
    }
    const double span = n - 1;
    for (int32_t m = 1; m < k; ++m) {
        const double period = t[m] - t[0];
        if (2 * period > span) break;
        // A crossing on an edge falls anywhere between its two samples, so
        // two crossings a period apart may differ by two samples from it.
        const double tolerance = std::min(std::clamp(0.02 * period, 1.0, 2.0), 0.1 * period);
        if (!crossingsRepeat(t, k, period, tolerance)) continue;
        const double refined = refinedPeriod(t, k, period, tolerance);
        const double miss =
            mismatch(s, n, mean, comparedLag(refined, span), std::min(0.5, 0.3 * refined), kMaxMismatch, energy);
        if (miss > kMaxMismatch) continue;
        // Noise can hide the crossings of one period but not of several:
        // a whole fraction of the period whose samples repeat about as well
        // is the period (compared at that fraction itself, as its multiples
        // include the period found).
        for (int32_t q = 8; q >= 2; --q) {
            const double part = refined / q;
            const double limit = std::max(kMaxMismatch, 2 * miss);
            if (part >= 2 && mismatch(s, n, mean, part, std::min(0.5, 0.3 * part), limit, energy) <= limit) return part;
        }
        return refined;
    }
    return 0;
}

}  // namespace

SampleSpan spanOf(const float* s, int32_t count) {
    SampleSpan span;
    int32_t& n = span.count;
    for (; n < count; ++n) {
        const double v = s[n];
        if (std::isnan(v)) break;
        if (n == 0 || v < span.low) span.low = v;
        if (n == 0 || v > span.high) span.high = v;
        span.sum += v;
        span.squares += v * v;
    }
    return span;
}

double findPeriod(const float* s, int32_t count) {
    const SampleSpan span = spanOf(s, count);
    const int32_t n = span.count;
    const double low = span.low, high = span.high, sum = span.sum;
    if (n < 3 || !std::isfinite(sum) || !(high - low > 0) || !std::isfinite(high - low)) return 0;
    const double mean = sum / n;
    double energy = 0;
    for (int32_t i = 0; i < n; ++i) energy += 2 * (s[i] - mean) * (s[i] - mean);
    for (const double level : kHysteresis) {
        const double period = periodAbove(s, n, mean, level * (high - low) / 2, energy);
        if (period > 0) return period;
    }
    return 0;
}

}  // namespace scopelab::scope
