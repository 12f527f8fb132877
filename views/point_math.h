#pragma once
// Conversions of computed coordinates to whole points that stay defined for any
// float: values beyond the int range are clamped to it. NaN has no point; the
// callers end the trace there.

#include <cmath>
#include <cstdint>
#include <limits>

namespace scopelab {

// trunc(v) clamped to the 32-bit int range; 0 for NaN (callers that can meet
// NaN test for it first).
inline int32_t truncToPoint(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (v <= lo) return std::numeric_limits<int32_t>::min();
    if (v >= hi) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Sum of two whole points, clamped to the int range.
inline int32_t addPoints(int32_t a, int32_t b) {
    return truncToPoint(static_cast<double>(a) + static_cast<double>(b));
}

// v clamped to the int range, not truncated; v must not be NaN.
inline float clampToIntRange(float v) {
    constexpr float lo = static_cast<float>(std::numeric_limits<int32_t>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<int32_t>::max());
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace scopelab
