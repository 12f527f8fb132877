#include "analysis/octave_smoothing.h"

#include <algorithm>
#include <array>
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

int OctaveSmoothing::binOf(double x) const {
    return std::clamp(static_cast<int>(std::floor(x + 0.5)), 0, bins_ - 1);
}

double OctaveSmoothing::binMean(int k, double a, const float* power) const {
    // The pieces of bin k's width on which f a and f / a each stay in one bin.
    // (f a crosses at most two edges in the bin, a < 2; f / a at most one.)
    std::array<double, 6> cuts{};
    size_t count = 0;
    const double from = k - 0.5, to = k + 0.5;
    auto cut = [&](double f) {
        if (f <= from || f >= to || count + 2 > cuts.size()) return;
        size_t i = count++;
        for (; i > 0 && cuts[i - 1] > f; --i) cuts[i] = cuts[i - 1];
        cuts[i] = f;
    };
    for (int e = static_cast<int>(std::ceil(from * a - 0.5)); e + 0.5 < to * a; ++e) cut((e + 0.5) / a);
    for (int e = static_cast<int>(std::ceil(from / a - 0.5)); e + 0.5 < to / a; ++e) cut((e + 0.5) * a);
    // The bin's two ends around the cuts.
    for (size_t i = count; i > 0; --i) cuts[i] = cuts[i - 1];
    cuts[0] = from;
    cuts[++count] = to;
    ++count;
    // On a piece, S(f) = (K + 2 sqrt(f) (P_hi sqrt(a) - P_lo / sqrt(a))) / (c sqrt(f)),
    // c = 2 (sqrt(a) - 1 / sqrt(a)): its integral is closed.
    const double ra = std::sqrt(a), c = 2.0 * (ra - 1.0 / ra);
    double sum = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        const double u = cuts[i], v = cuts[i + 1];
        if (v <= u) continue;
        const double mid = 0.5 * (u + v);
        const int hi = binOf(mid * a), lo = binOf(mid / a);
        const double pHi = power[hi], pLo = power[lo];
        const double k0 = below_[static_cast<size_t>(hi)] - pHi * weightTo(lowerEdge(hi)) -
                          below_[static_cast<size_t>(lo)] + pLo * weightTo(lowerEdge(lo));
        sum += (k0 * 2.0 * (std::sqrt(v) - std::sqrt(u)) + 2.0 * (pHi * ra - pLo / ra) * (v - u)) / c;
    }
    return sum;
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
        if ((k + 0.5) * a <= top) {
            out[k] = static_cast<float>(binMean(k, a, power));
            continue;
        }
        // Where the band meets half the rate, its top is cut there and the
        // value at the bin's centre stands for the bin.
        const double lo = k / a, hi = std::min(k * a, top);
        const double weight = weightTo(hi) - weightTo(lo);
        out[k] = weight > 0 ? static_cast<float>((integralTo(hi, power) - integralTo(lo, power)) / weight) : power[k];
    }
}

}  // namespace scopelab
