#include "engine/finite_state.h"

#include <cmath>
#include <cstring>

namespace scopelab {
namespace {

// True when any sample is a NaN or an infinity (exponent bits all ones); a
// plain integer scan, so it vectorises and works under any float mode.
bool anyNonFinite(const float* x, int32_t n) {
    uint32_t found = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        found |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return found != 0;
}

bool resetLine(float* x, int32_t n) {
    if (!anyNonFinite(x, n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) x[i] = 0.0f;
    }
    return true;
}

bool resetPair(double& z1, double& z2) {
    if (std::isfinite(z1) && std::isfinite(z2)) return false;
    z1 = 0;
    z2 = 0;
    return true;
}

template <class T>
bool resetValue(T& x) {
    if (std::isfinite(x)) return false;
    x = 0;
    return true;
}

}  // namespace

bool resetNonFiniteState(EngineState& s, int32_t n) {
    s.blocks.requireInsideOrIdle("the engine state is touched only by the thread driving the cycle");
    const int32_t written = n < 0 ? 0 : n < kFirDelayLength ? n : kFirDelayLength;
    bool reset = false;
    reset |= resetPair(s.z11, s.z12);
    reset |= resetPair(s.z21, s.z22);
    reset |= resetLine(s.firbuf1.data(), written);
    reset |= resetLine(s.firbuf2.data(), written);
    for (double* p : {&s.ph1, &s.ph2, &s.ph3, &s.ph4, &s.ph5, &s.ph6}) reset |= resetValue(*p);
    for (float* f : {&s.phch1, &s.phch2, &s.phch3}) reset |= resetValue(*f);
    return reset;
}

}  // namespace scopelab
