/*
 * Brackets the largest sample by one sample either side and narrows the bracket around the maximum
 * of the interpolation's magnitude.
 */
#include "measure/impulse_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scopelab {
namespace {

// h(peak + u) for |u| <= 1.
double interpolated(const std::vector<double>& h, int64_t peak, double u) {
    const int64_t n = static_cast<int64_t>(h.size());
    // Capped so that no sample enters the sum twice through the wrap: 8 samples give a reach of 3,
    // seven distinct indices.
    const int64_t reach = std::min<int64_t>(kImpulsePeakReach, (n - 1) / 2);
    const double width = static_cast<double>(reach) + 1;
    double sum = 0;
    for (int64_t m = -reach; m <= reach; ++m) {
        const double d = u - static_cast<double>(m);
        if (std::abs(d) >= width) continue;
        const double x = 0.5 * std::numbers::pi * d;
        const double sinc = std::abs(x) < 1e-12 ? 1 : std::sin(x) / x;
        const double w =
            0.42 + 0.5 * std::cos(std::numbers::pi * d / width) + 0.08 * std::cos(2 * std::numbers::pi * d / width);
        // The second modulo brings a negative index back into range: peak 0, m = -1 and n = 8 give
        // -1, then 7.
        sum += h[static_cast<size_t>(((peak + m) % n + n) % n)] * 0.5 * sinc * w;
    }
    return sum;
}

}  // namespace

double impulsePeakTime(const std::vector<double>& h, int64_t peak) {
    if (h.size() < 3) return static_cast<double>(peak);
    auto magnitude = [&](double u) { return std::abs(interpolated(h, peak, u)); };
    // Since ratio squared equals 1 - ratio, the inner point that survives a step already lies
    // where the next step needs it, so each step costs one evaluation.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double a = -1, b = 1;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = magnitude(c), fd = magnitude(d);
    while (b - a > 1e-7) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = magnitude(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = magnitude(d);
        }
    }
    return static_cast<double>(peak) + 0.5 * (a + b);
}

}  // namespace scopelab
