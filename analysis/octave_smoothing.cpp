#include "analysis/octave_smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace scopelab {
namespace {

// The integral of g^(-1/2) from 0 to x (in bins; the unit cancels).
double weightTo(double x) { return 2.0 * std::sqrt(std::max(0.0, x)); }

// Bin j covers [j - 1/2, j + 1/2]; bin 0 starts at 0.
double lowerEdge(int j) { return j == 0 ? 0.0 : j - 0.5; }

constexpr size_t kMaxPieces = 5;

}  // namespace

OctaveSmoothing::OctaveSmoothing(int bins)
    : bins_(bins),
      pieces_(static_cast<size_t>(bins) * kMaxPieces),
      firstPiece_(static_cast<size_t>(bins) + 1, 0),
      below_(static_cast<size_t>(bins) + 1, 0.0),
      edgeWeight_(static_cast<size_t>(bins)) {
    for (int j = 0; j < bins; ++j) edgeWeight_[static_cast<size_t>(j)] = weightTo(lowerEdge(j));
}

int OctaveSmoothing::binOf(double x) const {
    return std::clamp(static_cast<int>(std::floor(x + 0.5)), 0, bins_ - 1);
}

double OctaveSmoothing::integralTo(double x, const float* power) const {
    x = std::clamp(x, 0.0, bins_ - 0.5);
    const int j = binOf(x);
    return below_[static_cast<size_t>(j)] + power[j] * (weightTo(x) - edgeWeight_[static_cast<size_t>(j)]);
}

void OctaveSmoothing::plan(int fraction) {
    a_ = std::exp2(1.0 / (2.0 * fraction));
    const double a = a_, top = bins_ - 0.5;
    const double ra = std::sqrt(a), c = 2.0 * (ra - 1.0 / ra);
    size_t count = 0;
    centreFrom_ = bins_;
    firstPiece_[0] = firstPiece_[1] = 0;  // bin 0 keeps its own power
    for (int k = 1; k < bins_; ++k) {
        if ((k + 0.5) * a > top) {
            centreFrom_ = k;
            break;
        }
        // The cuts in [k - 1/2, k + 1/2] where f a or f / a crosses a bin edge
        // (f a at most two, a < 2; f / a at most one), sorted, between the ends.
        const double from = k - 0.5, to = k + 0.5;
        std::array<double, kMaxPieces + 1> cuts{};
        size_t n = 0;
        cuts[n++] = from;
        auto cut = [&](double f) {
            if (f <= from || f >= to || n + 1 >= cuts.size()) return;
            size_t i = n++;
            for (; i > 1 && cuts[i - 1] > f; --i) cuts[i] = cuts[i - 1];
            cuts[i] = f;
        };
        for (int e = static_cast<int>(std::ceil(from * a - 0.5)); e + 0.5 < to * a; ++e) cut((e + 0.5) / a);
        for (int e = static_cast<int>(std::ceil(from / a - 0.5)); e + 0.5 < to / a; ++e) cut((e + 0.5) * a);
        cuts[n++] = to;
        for (size_t i = 0; i + 1 < n; ++i) {
            const double u = cuts[i], v = cuts[i + 1];
            if (v <= u) continue;
            const double mid = 0.5 * (u + v);
            Piece& p = pieces_[count++];
            p.hi = binOf(mid * a);
            p.lo = binOf(mid / a);
            p.rootSpan = 2.0 * (std::sqrt(v) - std::sqrt(u)) / c;
            p.span = 2.0 * (v - u) / c;
        }
        firstPiece_[static_cast<size_t>(k) + 1] = static_cast<int32_t>(count);
    }
    planned_ = fraction;
}

void OctaveSmoothing::smooth(const float* power, int fraction, float* out) {
    if (fraction <= 0) {
        std::memcpy(out, power, static_cast<size_t>(bins_) * sizeof(float));
        return;
    }
    if (fraction != planned_) plan(fraction);
    for (int j = 0; j < bins_; ++j) {
        below_[static_cast<size_t>(j) + 1] =
            below_[static_cast<size_t>(j)] + power[j] * (weightTo(j + 0.5) - edgeWeight_[static_cast<size_t>(j)]);
    }
    const double ra = std::sqrt(a_);
    out[0] = power[0];
    // On a piece, S(f) = (K + 2 sqrt(f) (P_hi sqrt(a) - P_lo / sqrt(a))) / (c sqrt(f)),
    // c = 2 (sqrt(a) - 1 / sqrt(a)), K from the running sums: its integral is closed.
    for (int k = 1; k < centreFrom_; ++k) {
        double sum = 0;
        for (int32_t i = firstPiece_[static_cast<size_t>(k)]; i < firstPiece_[static_cast<size_t>(k) + 1]; ++i) {
            const Piece& p = pieces_[static_cast<size_t>(i)];
            const double pHi = power[p.hi], pLo = power[p.lo];
            const double k0 = below_[static_cast<size_t>(p.hi)] - pHi * edgeWeight_[static_cast<size_t>(p.hi)] -
                              below_[static_cast<size_t>(p.lo)] + pLo * edgeWeight_[static_cast<size_t>(p.lo)];
            sum += k0 * p.rootSpan + (pHi * ra - pLo / ra) * p.span;
        }
        out[k] = static_cast<float>(sum);
    }
    // Where the band meets half the rate, its top is cut there.
    const double top = bins_ - 0.5;
    for (int k = centreFrom_; k < bins_; ++k) {
        const double lo = k / a_, hi = std::min(k * a_, top);
        const double weight = weightTo(hi) - weightTo(lo);
        out[k] = weight > 0 ? static_cast<float>((integralTo(hi, power) - integralTo(lo, power)) / weight) : power[k];
    }
}

}  // namespace scopelab
