#pragma once
// Signals for the analyser's tests, computed in double and rounded once to
// float: a sine, and uniform white noise of known RMS from a fixed seed.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/analyser.h"

namespace scopelab::testing {

inline std::vector<float> sine(int n, double hz, int rate, double amplitude, double phase = 0.3) {
    std::vector<float> s(static_cast<size_t>(n));
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (int k = 0; k < n; ++k) s[static_cast<size_t>(k)] = static_cast<float>(amplitude * std::sin(w * k + phase));
    return s;
}

// A sine rounded to float after a triangular dither of one float step, so
// that its rounding error is white noise (some -170 dBFS a bin) rather than
// spurs at -145 dBFS that would hide a window's far sidelobes.
inline std::vector<float> ditheredSine(int n, double hz, int rate, double amplitude) {
    std::vector<float> s(static_cast<size_t>(n));
    const double w = 2.0 * std::numbers::pi * hz / rate;
    uint64_t x = 88172645463325252ull;
    auto uniform = [&x] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return static_cast<double>(x >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < n; ++k) {
        const double v = amplitude * std::sin(w * k + 0.3);
        const double step = std::nextafter(static_cast<float>(std::abs(v)), 2.0f) - static_cast<float>(std::abs(v));
        s[static_cast<size_t>(k)] = static_cast<float>(v + (uniform() - uniform()) * step);
    }
    return s;
}

// Uniform in [-a, a], a = rms * sqrt(3).
inline std::vector<float> whiteNoise(int n, double rms, uint64_t seed) {
    std::vector<float> s(static_cast<size_t>(n));
    const double a = rms * std::sqrt(3.0);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& v : s) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v = static_cast<float>(a * (2.0 * static_cast<double>(x >> 11) / 9007199254740992.0 - 1.0));
    }
    return s;
}

// One frame (no overlap, no averaging) of `samples` on both channels.
inline std::vector<float> onePower(const std::vector<float>& samples, int rate, AnalysisWindow window) {
    AnalyserSettings s;
    s.rate = rate;
    s.fftLength = static_cast<int>(samples.size());
    s.window = window;
    s.overlapPercent = 0;
    Analyser analyser(s);
    analyser.feed(samples.data(), samples.data(), s.fftLength);
    return {analyser.power(0), analyser.power(0) + analyser.bins()};
}

inline double dB(double power) { return 10.0 * std::log10(power); }

}  // namespace scopelab::testing
