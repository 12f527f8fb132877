#include "analysis/analysis_window.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace scopelab {
namespace {

// Signed coefficients as published, before the scaling to a peak of 1 (the
// peak is at k = n/2, where cos(pi m) = (-1)^m).
constexpr std::array<double, 2> kHann{0.5, -0.5};
constexpr std::array<double, 5> kFlatTop{1.0, -1.9383379, 1.3045202, -0.4028270, 0.0350665};
constexpr std::array<double, 7> kBlackmanHarris{0.27105140069342, -0.43329793923448, 0.21812299954311,
                                                -0.06592544638803, 0.01081174209837, -0.00077658482522,
                                                0.00001388721735};

template <size_t M>
std::array<double, M> scaledToPeak(const std::array<double, M>& a) {
    double peak = 0;
    for (size_t m = 0; m < M; ++m) peak += (m % 2 ? -a[m] : a[m]);
    std::array<double, M> out{};
    for (size_t m = 0; m < M; ++m) out[m] = a[m] / peak;
    return out;
}

const std::array<double, 2> kHannScaled = scaledToPeak(kHann);
const std::array<double, 5> kFlatTopScaled = scaledToPeak(kFlatTop);
const std::array<double, 7> kBlackmanHarrisScaled = scaledToPeak(kBlackmanHarris);

}  // namespace

std::span<const double> windowCoefficients(AnalysisWindow window) {
    switch (window) {
        case AnalysisWindow::FlatTop: return kFlatTopScaled;
        case AnalysisWindow::BlackmanHarris: return kBlackmanHarrisScaled;
        case AnalysisWindow::Hann: break;
    }
    return kHannScaled;
}

WindowFigures windowFigures(AnalysisWindow window) {
    const auto a = windowCoefficients(window);
    // sum w = n a_0 and sum w^2 = n (a_0^2 + sum_{m>0} a_m^2 / 2) for n > 2 M.
    double squares = a[0] * a[0];
    for (size_t m = 1; m < a.size(); ++m) squares += 0.5 * a[m] * a[m];
    WindowFigures f;
    f.coherentGain = a[0];
    f.noiseBandwidthBins = squares / (a[0] * a[0]);
    // A cosine sum of M + 1 terms has its kernel's first zeros at +-(M + 1) bins.
    f.mainLobeHalfWidthBins = static_cast<int>(a.size());
    switch (window) {
        case AnalysisWindow::Hann: f.highestSidelobeDb = -31.5; break;
        case AnalysisWindow::FlatTop: f.highestSidelobeDb = -95.0; break;
        case AnalysisWindow::BlackmanHarris: f.highestSidelobeDb = -168.0; break;
    }
    return f;
}

void fillWindow(AnalysisWindow window, int n, float* w) {
    const auto a = windowCoefficients(window);
    for (int k = 0; k < n; ++k) {
        double v = 0;
        for (size_t m = 0; m < a.size(); ++m) {
            // The phase reduced to one period first: m k stays exact in an int64.
            const int64_t turns = (static_cast<int64_t>(m) * k) % n;
            v += a[m] * std::cos(2.0 * std::numbers::pi * static_cast<double>(turns) / n);
        }
        w[k] = static_cast<float>(v);
    }
}

namespace {

// Sum_k e^(-i 2 pi y k / n), k = 0 .. n-1, the transform of n ones y bins
// away: e^(-i pi y (n - 1) / n) sin(pi y) / sin(pi y / n), n at y = 0.
void addOnes(double scale, double y, int n, double& re, double& im) {
    double magnitude = n;
    if (std::abs(y) > 1e-12) magnitude = std::sin(std::numbers::pi * y) / std::sin(std::numbers::pi * y / n);
    const double phase = -std::numbers::pi * y * (n - 1) / n;
    re += scale * magnitude * std::cos(phase);
    im += scale * magnitude * std::sin(phase);
}

double transformMagnitude(std::span<const double> a, int n, double x) {
    // cos(2 pi m k / n) = (e^(i 2 pi m k / n) + e^(-i 2 pi m k / n)) / 2: the
    // transform of n ones, moved m bins each way.
    double re = 0, im = 0;
    addOnes(a[0], x, n, re, im);
    for (size_t m = 1; m < a.size(); ++m) {
        addOnes(0.5 * a[m], x - static_cast<double>(m), n, re, im);
        addOnes(0.5 * a[m], x + static_cast<double>(m), n, re, im);
    }
    return std::hypot(re, im);
}

}  // namespace

double windowResponse(AnalysisWindow window, int n, double bins) {
    const auto a = windowCoefficients(window);
    return transformMagnitude(a, n, bins) / transformMagnitude(a, n, 0.0);
}

std::string_view windowWord(AnalysisWindow window) {
    switch (window) {
        case AnalysisWindow::FlatTop: return "flattop";
        case AnalysisWindow::BlackmanHarris: return "blackmanharris";
        case AnalysisWindow::Hann: break;
    }
    return "hann";
}

bool windowFromWord(std::string_view word, AnalysisWindow& window) {
    for (AnalysisWindow w : {AnalysisWindow::Hann, AnalysisWindow::FlatTop, AnalysisWindow::BlackmanHarris}) {
        if (word == windowWord(w)) {
            window = w;
            return true;
        }
    }
    return false;
}

}  // namespace scopelab
