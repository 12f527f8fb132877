#include "filters/iir_design.h"

#include <cmath>

namespace scopelab {

IirCoefficients designIirLowpass(int32_t fc, int32_t smplrate) {
    // Without a rate there is no design: the set of a 0 Hz cut-off passes nothing.
    if (smplrate <= 0) smplrate = 1, fc = 0;
    // Below 0 Hz and from half the rate on, the formulas give poles outside the
    // unit circle, whose filter memories would grow without bound and never
    // recover; the cut-off is held inside 0 .. the last whole hertz below half
    // the rate.
    const int32_t highest = (smplrate - 1) / 2;
    if (fc < 0) fc = 0;
    if (fc > highest) fc = highest;
    const float x = static_cast<float>(static_cast<double>(fc) * 3.141592653589793 / static_cast<double>(smplrate));
    const float k = std::tan(x);
    const float c = (k + k) * k;
    const float d = k * k;
    const float s = 1.4142135f * k;
    const float e = (s + 1.0f) + d;
    IirCoefficients r;
    r.a1 = static_cast<float>((2.0f - c) / e);
    r.a2 = static_cast<float>(-((1.0f - s) + d) / e);
    r.b0 = static_cast<float>(d / e);
    r.b1 = static_cast<float>(c / e);
    r.b2 = static_cast<float>(d / e);
    return r;
}

}  // namespace scopelab
