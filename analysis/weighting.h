#pragma once
// The frequency weightings A, C and Z, from their closed form: the poles
// f1 = 20.598997 Hz, f2 = 107.65265 Hz, f3 = 737.86223 Hz, f4 = 12194.217 Hz
// and the constants that make 1 kHz read 0 dB (A: -2.000 dB, C: -0.062 dB).
//
//   C(f) = 20 lg(f4^2 f^2 / ((f^2 + f1^2)(f^2 + f4^2))) - C1000
//   A(f) = 20 lg(f4^2 f^4 / ((f^2 + f1^2)(f^2 + f2^2)^1/2 (f^2 + f3^2)^1/2 (f^2 + f4^2))) - A1000
//   Z(f) = 0
//
// Thread safety: pure functions.

#include <string_view>

namespace scopelab {

enum class Weighting { A, C, Z };

// The control's words: "A", "C", "Z".
std::string_view weightingWord(Weighting weighting);
bool weightingFromWord(std::string_view word, Weighting& weighting);

// The weighting's gain in dB at f hertz (f > 0; at 0 Hz A and C are -infinity).
double weightingDb(Weighting weighting, double hz);

// gain[j]: the weighting as a power factor at bin j's centre, j * binHz.
void weightingPowerGains(Weighting weighting, double binHz, int bins, float* gain);

}  // namespace scopelab
