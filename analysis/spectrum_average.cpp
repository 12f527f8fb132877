/*
 * Folds power spectra one by one into a single running spectrum by the chosen rule. The first
 * frame after construction or reset() is copied whatever the mode, so no average starts from the
 * zeros in the buffer. count_ decides this and, for Linear, also the weight of each frame and when
 * to stop.
 */
#include "analysis/spectrum_average.h"

#include <algorithm>
#include <cmath>

namespace scopelab {

std::string_view averagingWord(Averaging averaging) {
    switch (averaging) {
        case Averaging::Exponential: return "exp";
        case Averaging::Linear: return "linear";
        case Averaging::PeakHold: return "peak";
        case Averaging::Off: break;
    }
    return "off";
}

// Compares against averagingWord(), so the two directions cannot disagree; an unknown word leaves
// `averaging` as it was.
bool averagingFromWord(std::string_view word, Averaging& averaging) {
    for (Averaging a : {Averaging::Off, Averaging::Exponential, Averaging::Linear, Averaging::PeakHold}) {
        if (word == averagingWord(a)) {
            averaging = a;
            return true;
        }
    }
    return false;
}

// expm1 keeps the digits that 1 - e^(-1/T) would lose to cancellation at a large T; T = 1 gives a
// weight of about 0.632.
SpectrumAverage::SpectrumAverage(int bins, Averaging averaging, int frames)
    : averaging_(averaging),
      frames_(frames),
      expWeight_(static_cast<float>(-std::expm1(-1.0 / frames))),
      power_(static_cast<size_t>(bins), 0.0f) {}

void SpectrumAverage::add(const float* power) {
    const size_t n = power_.size();
    if (count_ == 0 || averaging_ == Averaging::Off) {
        std::copy(power, power + n, power_.begin());
        count_ = std::min(count_ + 1, averaging_ == Averaging::Linear ? frames_ : kMaxFrames);
        return;
    }
    switch (averaging_) {
        case Averaging::Exponential:
            for (size_t j = 0; j < n; ++j) power_[j] += expWeight_ * (power[j] - power_[j]);
            break;
        case Averaging::Linear: {
            if (count_ >= frames_) return;
            // A running mean needs no separate sum: if two frames average 4 in a bin, a third of
            // 10 has weight 1/3 and gives 4 + 6/3 = 6.
            const float weight = 1.0f / static_cast<float>(count_ + 1);
            for (size_t j = 0; j < n; ++j) power_[j] += weight * (power[j] - power_[j]);
            break;
        }
        case Averaging::PeakHold:
            for (size_t j = 0; j < n; ++j) power_[j] = std::max(power_[j], power[j]);
            break;
        case Averaging::Off: break;
    }
    if (count_ < kMaxFrames) ++count_;
}

void SpectrumAverage::reset() {
    count_ = 0;
    std::fill(power_.begin(), power_.end(), 0.0f);
}

}  // namespace scopelab
