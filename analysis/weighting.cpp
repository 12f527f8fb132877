/*
 * Evaluates the A and C curves in closed form and turns them into one power factor per bin, for
 * callers that weight a whole spectrum.
 */
#include "analysis/weighting.h"

#include <cmath>

namespace scopelab {
namespace {

constexpr double kF1 = 20.598997, kF2 = 107.65265, kF3 = 737.86223, kF4 = 12194.217;
constexpr double kA1000 = -2.000, kC1000 = -0.062;

}  // namespace

std::string_view weightingWord(Weighting weighting) {
    switch (weighting) {
        case Weighting::A: return "A";
        case Weighting::C: return "C";
        case Weighting::Z: break;
    }
    return "Z";
}

bool weightingFromWord(std::string_view word, Weighting& weighting) {
    for (Weighting w : {Weighting::A, Weighting::C, Weighting::Z}) {
        if (word == weightingWord(w)) {
            weighting = w;
            return true;
        }
    }
    return false;
}

double weightingDb(Weighting weighting, double hz) {
    if (weighting == Weighting::Z) return 0.0;
    // The frequency squared, not the second pole, which is kF2.
    const double f2 = hz * hz;
    const double c = kF4 * kF4 * f2 / ((f2 + kF1 * kF1) * (f2 + kF4 * kF4));
    if (weighting == Weighting::C) return 20.0 * std::log10(c) - kC1000;
    // A is C's curve with another f^2 and two more poles, so it builds on c before any 1 kHz
    // constant is subtracted.
    const double a = c * f2 / std::sqrt((f2 + kF2 * kF2) * (f2 + kF3 * kF3));
    return 20.0 * std::log10(a) - kA1000;
}

// The exponent divides by 10, not 20, because the factor multiplies power: -20 dB gives 0.01. Bin
// 0 is set directly, to 0 for A and C, whose level there is -infinity.
void weightingPowerGains(Weighting weighting, double binHz, int bins, float* gain) {
    for (int j = 0; j < bins; ++j) {
        gain[j] = weighting == Weighting::Z || j == 0
                      ? (weighting == Weighting::Z ? 1.0f : 0.0f)
                      : static_cast<float>(std::pow(10.0, weightingDb(weighting, j * binHz) / 10.0));
    }
}

}  // namespace scopelab
