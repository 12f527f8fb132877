/*
 * Turns an averaged power spectrum into trace levels: a gain per bin, then the smoothing, then the
 * unit's scale and the logarithm. Buffers sized once in the constructor carry the data between the
 * steps, and the gains are recomputed only when the weighting changes.
 */
#include "analysis/spectrum_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace scopelab {

Status checkLevelOptions(const LevelOptions& options) {
    if (options.smoothing < 0 || options.smoothing > OctaveSmoothing::kFinest) {
        return Status::failure("analyser.smoothing must be 0 (off) or N of 1/N octave from 1 to 48, not " +
                               std::to_string(options.smoothing));
    }
    return {};
}

// Gains of 1 match gainsFor_'s initial Z, so a first call with Z recomputes nothing. bins_ is
// declared ahead of the buffers and the smoother, so it is set when they are sized from it.
SpectrumLevels::SpectrumLevels(const AnalyserSettings& settings)
    : bins_(settings.fftLength / 2 + 1),
      binHz_(settings.binHz()),
      noiseBandwidthHz_(windowFigures(settings.window).noiseBandwidthBins * settings.binHz()),
      gains_(static_cast<size_t>(bins_), 1.0f),
      weighted_(static_cast<size_t>(bins_)),
      smoothed_(static_cast<size_t>(bins_)),
      smoothing_(bins_) {}

void SpectrumLevels::levels(const float* power, const LevelOptions& options, float* dB) {
    if (options.weighting != gainsFor_) {
        weightingPowerGains(options.weighting, binHz_, bins_, gains_.data());
        gainsFor_ = options.weighting;
    }
    for (int j = 0; j < bins_; ++j) weighted_[static_cast<size_t>(j)] = power[j] * gains_[static_cast<size_t>(j)];
    // An unchecked fraction is held to the range rather than read out of it.
    const int fraction = options.smoothing < 0 ? 0 : std::min(options.smoothing, OctaveSmoothing::kFinest);
    // smooth() may not work in place, hence the two buffers. smoothed_ never takes the unit's
    // scale, so lastPower() does not depend on the unit.
    smoothing_.smooth(weighted_.data(), fraction, smoothed_.data());
    const float interior = options.unit == LevelUnit::PerHertz ? static_cast<float>(1.0 / (2.0 * noiseBandwidthHz_)) : 1.0f;
    const float edge = options.unit == LevelUnit::PerHertz ? static_cast<float>(1.0 / noiseBandwidthHz_) : 1.0f;
    for (int j = 0; j < bins_; ++j) {
        // Per hertz, with a noise bandwidth of 5 Hz, a power of 1 becomes 0.1 (-10 dB) inside and
        // 0.2 (about -7 dB) at the two end bins.
        const float p = smoothed_[static_cast<size_t>(j)] * (j == 0 || j == bins_ - 1 ? edge : interior);
        dB[j] = p > 0 ? 10.0f * std::log10(p) : -std::numeric_limits<float>::infinity();
    }
}

}  // namespace scopelab
