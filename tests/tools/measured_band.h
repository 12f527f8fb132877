#pragma once
// What the tool's measurement tests measure and hold it to: example 1 with
// the stimulus through the equaliser FIR, its band 5 at 10 % as the exact
// response computed from the taps, and an FRD file's largest errors.

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/frd_file.h"
#include "filters/fir_design.h"
#include "measure/response_curve.h"

namespace scopelab::testing {

inline constexpr double kPi = 3.14159265358979323846;

// Example 1's measurement with the stimulus through "fir1", `steps` steps and
// `seconds` per point.
inline std::string bandScript(int steps, double seconds) {
    return "Lo_I=tg(" + std::to_string(steps) + ",2)\nLo_Q=tg(" + std::to_string(steps) +
           ",1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\nLch=fir1(Lo_I,1)\nBB_I=iir1(Det_I,7)\nBB_Q=iir2(Det_Q,7)\n"
           "dummy=ave(BB_I,2)\ndummy=ave(BB_Q,1)\nfresp(" +
           std::to_string(seconds) + ",0)\n";
}

// The equaliser with band 5 at 10 % relative to all bands at 100 %, from the taps.
inline std::complex<double> bandFiveAtTenPercent(int32_t rate, int32_t block, double hz) {
    static FirDesigner designer;
    auto response = [&](float band5) {
        float gains[10] = {0, 1, 1, 1, 1, band5, 1, 1, 1, 1};
        std::vector<float> taps(static_cast<std::size_t>(block));
        designer.design(gains, rate, block, taps.data());
        std::complex<double> h = 0;
        for (int32_t c = 0; c < block; ++c) h += static_cast<double>(taps[c]) * std::polar(1.0, -2 * kPi * hz * c / rate);
        return h;
    };
    return response(0.1f) / response(1.0f);
}

// The largest errors of `frd` against `exact` over its points up to 0.45 x the rate.
struct Errors {
    double db = 0, degrees = 0;
    std::size_t points = 0;
};
template <class Exact>
Errors errorsOf(const std::string& frd, int32_t rate, Exact exact) {
    const Result<ResponseCurve> read = parseFrd(frd);
    EXPECT_TRUE(read.ok()) << read.message();
    const ResponseCurve curve = read.ok() ? *read : ResponseCurve{};
    Errors e;
    for (const ResponseRow& r : curve) {
        if (r.hz > 0.45 * rate) continue;
        const std::complex<double> h = exact(r.hz);
        e.db = std::max(e.db, std::fabs(r.db - 20 * std::log10(std::abs(h))));
        e.degrees = std::max(e.degrees, std::fabs(wrapDegrees(r.degrees - std::arg(h) * 180 / kPi)));
        ++e.points;
    }
    return e;
}

}  // namespace scopelab::testing
