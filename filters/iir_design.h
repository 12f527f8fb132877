#pragma once
// Second-order Butterworth low-pass design by the bilinear transform with a
// pre-warped cut-off, computed in 32-bit floats and returned widened to 64 bits.
// The set describes H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2).

#include <cstdint>

namespace scopelab {

struct IirCoefficients {
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
};

// The cut-off is clamped to 0 .. (smplrate - 1) / 2 hertz, where the design is
// a stable low-pass.
IirCoefficients designIirLowpass(int32_t fc, int32_t smplrate);

}  // namespace scopelab
