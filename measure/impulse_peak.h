#pragma once
// The time of an impulse response's peak to a fraction of a sample: the
// maximum of |h(t)| of the interpolation h(t) = sum h[n] k(t - n) over the
// samples within kImpulsePeakReach of the largest one, found by a
// golden-section search between its neighbours. The kernel k is a
// Blackman-windowed sinc that passes up to a quarter of the rate: a zero-phase
// low-pass, so a response symmetric about its peak keeps it where it was,
// while what lies near half the rate (where the samples of a response that
// reaches it alias, and its symmetry is lost) no longer pulls the peak.
//
// Thread safety: a pure function.

#include <cstdint>
#include <vector>

namespace scopelab {

constexpr int64_t kImpulsePeakReach = 512;

// `peak` is the index of the largest |h[n]|; indices wrap modulo h's length.
double impulsePeakTime(const std::vector<double>& h, int64_t peak);

}  // namespace scopelab
