#include "analysis/octave_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scopelab {
namespace {

// The integral of f^(-1/2) from 0 to x (in bins; the unit cancels).
double weightTo(double x) { return 2.0 * std::sqrt(std::max(0.0, x)); }

// Bin j covers [j - 1/2, j + 1/2], cut to [0, last + ...]: bin 0 starts at 0.
double lowerEdge(int j) { return j == 0 ? 0.0 : j - 0.5; }

}  // namespace

OctaveSmoothing::OctaveSmoothing(int bins) : bins_(bins), below_(static_cast<size_t>(bins) + 1, 0.0) {}

double OctaveSmoothing::integralTo(double x, const float* power) const {
    const double top = bins_ - 0.5;
    x = std::clamp(x, 0.0, top);
    const int j = std::min(bins_ - 1, static_cast<int>(std::floor(x + 0.5)));
    return below_[static_cast<size_t>(j)] + power[j] * (weightTo(x) - weightTo(lowerEdge(j)));
}

void OctaveSmoothing::smooth(const float* power, int fraction, float* out) {
    if (fraction <= 0) {
        std::memcpy(out, power, static_cast<size_t>(bins_) * sizeof(float));
        return;
    }
    for (int j = 0; j < bins_; ++j) {
        const double upper = j + 0.5;
        below_[static_cast<size_t>(j) + 1] =
            below_[static_cast<size_t>(j)] + power[j] * (weightTo(upper) - weightTo(lowerEdge(j)));
    }
    const double a = std::exp2(1.0 / (2.0 * fraction));
    const double top = bins_ - 0.5;
    out[0] = power[0];
    for (int k = 1; k < bins_; ++k) {
        const double lo = k / a, hi = std::min(k * a, top);
        const double weight = weightTo(hi) - weightTo(lo);
        out[k] = weight > 0 ? static_cast<float>((integralTo(hi, power) - integralTo(lo, power)) / weight) : power[k];
    }
}

}  // namespace scopelab
