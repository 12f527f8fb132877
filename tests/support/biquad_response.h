#pragma once
// The exact response of PipeWire's builtin biquads (filter-chain's
// bq_highpass and bq_peaking), computed here from their published formulas
// (the audio-EQ-cookbook designs, in the resonance-in-dB form of Web Audio
// for the high-pass) and evaluated in double at any frequency, and the tool's
// sweep frequencies to evaluate them at.
//
// Where the device rounds, this rounds the same way, since at low frequencies
// the response hangs on it: the filter takes its normalised frequency
// 2 f / rate in single precision (a float control over the integer rate),
// designs in double and keeps its five coefficients as floats. At 192000 Hz a
// float step of a1 alone moves a 100 Hz high-pass's 10 Hz point by about
// 0.01 dB; the evaluation is exact for the coefficients the device runs.

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace scopelab::testing {

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

inline constexpr double kBiquadPi = 3.14159265358979323846;

// The designs, at a normalised frequency w (1 = half the rate), in double.
// resonanceDb 0 is the Butterworth high-pass (Q = 1/sqrt 2).
inline Biquad designHighpass(double w, double resonanceDb) {
    if (w <= 0) return {};                       // the identity
    if (w >= 1) return {0, 0, 0, 0, 0};          // nothing passes
    const double g = std::pow(10.0, 0.05 * std::fmax(0.0, resonanceDb));
    const double d = std::sqrt((4 - std::sqrt(16 - 16 / (g * g))) / 2);  // 1/Q
    const double theta = kBiquadPi * w;
    const double alpha = 0.5 * d * std::sin(theta), c = std::cos(theta), a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
inline Biquad designPeaking(double w, double q, double gainDb) {
    const double A = std::pow(10.0, gainDb / 40);
    if (w <= 0 || w >= 1) return {};
    if (q <= 0) return {A * A, 0, 0, 0, 0};
    const double theta = kBiquadPi * w;
    const double alpha = std::sin(theta) / (2 * q), c = std::cos(theta), a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

// As the device keeps them: each coefficient rounded to float.
inline Biquad asFloats(const Biquad& b) {
    auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    return {f(b.b0), f(b.b1), f(b.b2), f(b.a1), f(b.a2)};
}
// The device's normalised frequency: float arithmetic over the integer rate.
inline double deviceFrequency(float hz, int32_t rate) {
    return static_cast<double>(hz * 2 / static_cast<float>(rate));
}
inline Biquad pipewireHighpass(float hz, float resonanceDb, int32_t rate) {
    return asFloats(designHighpass(deviceFrequency(hz, rate), resonanceDb));
}
inline Biquad pipewirePeaking(float hz, float q, float gainDb, int32_t rate) {
    return asFloats(designPeaking(deviceFrequency(hz, rate), q, gainDb));
}

// H(e^jw) at `hz`, in double.
inline std::complex<double> responseAt(const Biquad& b, double hz, int32_t rate) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kBiquadPi * hz / rate);  // z^-1
    return (b.b0 + z1 * (b.b1 + z1 * b.b2)) / (1.0 + z1 * (b.a1 + z1 * b.a2));
}
inline double decibels(std::complex<double> h) { return 20 * std::log10(std::abs(h)); }
inline double degrees(std::complex<double> h) { return std::arg(h) * 180 / kBiquadPi; }

// The sweep's true point frequencies: 10 Hz x R^k, R = (rate / 20)^(1 / steps),
// for the points below half the rate (k < steps).
inline std::vector<double> sweepFrequencies(int32_t rate, int steps) {
    std::vector<double> hz;
    const double ratio = std::pow(rate / 20.0, 1.0 / steps);
    for (int k = 0; k < steps; ++k) hz.push_back(10 * std::pow(ratio, k));
    return hz;
}

}  // namespace scopelab::testing
