/*
 * Plans an exponential sine sweep, renders it and plays it back. planSweep() checks the settings
 * and adjusts the sweep's rate so that the start frequency times the rate constant L is a whole
 * number of cycles; the length and fades follow from that L. sweepSamples() relies on a plan that
 * passed those checks, since it divides by the rate and L. SweepGenerator renders everything when
 * constructed, so fill() only copies samples and pads with silence.
 */
#include "measure/exponential_sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/number_text.h"
#include "measure/sweep_memory.h"

namespace scopelab {
namespace {

// Longer sweeps than this (about 45 minutes at 192000 Hz) are refused before
// any arithmetic on their length.
constexpr int64_t kLongestSweep = int64_t{1} << 29;
constexpr int64_t kShortestSweep = 1024;

// NaN and infinities fail here, so each range check built on this also refuses them.
bool finiteIn(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Samples in `ms`, which finiteIn() has bounded.
int64_t samplesOf(double ms, int32_t rate) { return static_cast<int64_t>(std::llround(ms * 1e-3 * rate)); }

}  // namespace

// The sweep's frequency grows as e^(t/L), so it reaches k times its present value L ln k seconds
// later; the k-th harmonic's response therefore comes that much early. With L = 1 s at 48000 Hz,
// the second leads by about 33271 samples.
double SweepPlan::harmonicAdvance(int32_t k) const { return rateSeconds * std::log(static_cast<double>(k)) * rate; }

int32_t SweepPlan::harmonicsInBand(int32_t highest) const {
    int32_t k = 1;
    while (k < highest && (k + 1) * startHz < stopHz) ++k;
    return k;
}

int64_t SweepPlan::harmonicReach() const {
    const int32_t k = harmonicsInBand(9);
    if (k < 2) return 0;
    // Halfway between the advances of the last harmonic counted and the next one, so the span
    // holds the former's response without reaching the latter's centre.
    return static_cast<int64_t>(std::ceil(0.5 * (harmonicAdvance(k) + harmonicAdvance(k + 1))));
}

std::string SweepPlan::lengthText() const {
    return std::to_string(length) + " samples (" + fixedText(static_cast<double>(length) / rate, 3) + " s), " +
           generalText(startHz, 6) + " Hz to " + generalText(stopHz, 6) + " Hz, L = " + generalText(rateSeconds, 6) +
           " s";
}

Status planSweep(const SweepSettings& s, int32_t rate, SweepPlan& plan) {
    if (rate <= 0) return Status::failure("sweep: the sample rate must be positive");
    const double nyquist = 0.5 * rate;
    const double stop = s.stopHz == 0 ? nyquist : s.stopHz;
    if (!finiteIn(s.startHz, 1e-3, nyquist))
        return Status::failure("sweep: the start frequency must lie above 0 and below half the rate");
    // finiteIn() admits a stop equal to the start; the second test excludes it, as ln(stop /
    // start) would be 0 and is divided by below.
    if (!finiteIn(stop, s.startHz, nyquist) || stop <= s.startHz)
        return Status::failure("sweep: the stop frequency must lie above the start and at most at half the rate");
    if (s.lengthSamples < kShortestSweep || s.lengthSamples > kLongestSweep)
        return Status::failure("sweep: the length must be " + std::to_string(kShortestSweep) + " to " +
                               std::to_string(kLongestSweep) + " samples");
    if (!finiteIn(s.level, 1e-6, 1) || s.level <= 0)
        return Status::failure("sweep: the level must lie above 0 and at most 1");
    const double seconds = static_cast<double>(s.lengthSamples) / rate;
    if (!finiteIn(s.tailMs, 0, 6e5)) return Status::failure("sweep: the tail must be 0 to 600000 ms");

    const double octaves = std::log2(stop / s.startHz);
    if (!finiteIn(s.fadeInOctaves, 0, octaves) || !finiteIn(s.fadeOutOctaves, 0, octaves) ||
        s.fadeInOctaves + s.fadeOutOctaves > octaves)
        return Status::failure("sweep: the fades must be 0 octaves or more and together at most the sweep's " +
                               generalText(octaves, 4) + " octaves");
    SweepPlan p;
    p.rate = rate;
    p.startHz = s.startHz;
    p.stopHz = stop;
    // Rounding to whole cycles shifts the length. For 20 to 20000 Hz in 480000 samples at 48000
    // Hz, 28.95 becomes 29 cycles, L is 1.45 s and the length 480780. The minimum of 1 keeps L
    // above 0 but can stretch a short sweep greatly, hence the second length check.
    p.cycles = std::max<int64_t>(1, std::llround(s.startHz * seconds / std::log(stop / s.startHz)));
    p.rateSeconds = static_cast<double>(p.cycles) / s.startHz;
    const double length = std::round(p.rateSeconds * std::log(stop / s.startHz) * rate);
    if (length < kShortestSweep || length > kLongestSweep)
        return Status::failure("sweep: " + std::to_string(s.lengthSamples) + " samples from " +
                               generalText(s.startHz, 6) + " Hz keep the synchronization only at " +
                               fixedText(length, 0) + " samples, outside the lengths allowed");
    p.length = static_cast<int64_t>(length);
    p.level = s.level;
    // Each octave takes the same time, L ln 2, which turns fades given in octaves into samples.
    const double octaveSamples = p.rateSeconds * std::numbers::ln2 * rate;
    p.fadeIn = std::min(p.length, static_cast<int64_t>(std::llround(s.fadeInOctaves * octaveSamples)));
    // Limited to what the fade-in leaves, so separate rounding cannot make the two fades overlap.
    p.fadeOut = std::min(p.length - p.fadeIn, static_cast<int64_t>(std::llround(s.fadeOutOctaves * octaveSamples)));
    p.tail = samplesOf(s.tailMs, rate);
    if (Status fits = sweepMemoryFits(p); !fits.ok()) return fits;
    // The caller's plan is written only after the last check, so a failure leaves it untouched.
    plan = p;
    return {};
}

std::vector<float> sweepSamples(const SweepPlan& p) {
    std::vector<float> x(static_cast<size_t>(p.length));
    // The phase 2 pi f1 L (e^(t/L) - 1) with f1 L whole: expm1 keeps its
    // start exact, and the whole turns of f1 L add nothing.
    const double perSample = 1.0 / (p.rateSeconds * p.rate);
    const double cycles = static_cast<double>(p.cycles);
    for (int64_t n = 0; n < p.length; ++n) {
        const double turns = cycles * std::expm1(static_cast<double>(n) * perSample);
        // Dropping whole turns keeps the sine's argument below 2 pi, where it loses no precision
        // late in a long sweep.
        const double wrapped = turns - std::floor(turns);
        double v = p.level * std::sin(2 * std::numbers::pi * wrapped);
        // A raised cosine taken at half-sample offsets, so neither end is exactly 0 or 1: a fade
        // of two samples weighs 0.146 and 0.854. A fade of 0 never enters the branch, which also
        // avoids dividing by it.
        if (n < p.fadeIn) v *= 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(n) + 0.5) / p.fadeIn);
        const int64_t fromEnd = p.length - 1 - n;
        if (fromEnd < p.fadeOut)
            v *= 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(fromEnd) + 0.5) / p.fadeOut);
        x[static_cast<size_t>(n)] = static_cast<float>(v);
    }
    return x;
}

SweepGenerator::SweepGenerator(const SweepPlan& plan)
    : samples_(sweepSamples(plan)), captureLength_(plan.captureLength()) {}

void SweepGenerator::fill(float* out, int32_t frames) {
    if (frames <= 0) return;
    const int64_t length = static_cast<int64_t>(samples_.size());
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t n = position_ + i;
        out[i] = n < length ? samples_[static_cast<size_t>(n)] : 0.0f;
    }
    // Holding the position at the capture length keeps it from growing however long fill() goes on
    // being called.
    position_ = std::min(position_ + frames, captureLength_);
}

}  // namespace scopelab
