// libFuzzer target for the limits reader: any input is read or refused with
// a message naming what is wrong, without a crash; limits that are read have
// a magnitude curve, every curve two points at least with rising, finite
// frequencies above 0 and finite bounds in order, and judge a response
// without a crash.
// Build: cmake --preset fuzz && cmake --build build-fuzz --target scopelab_limits_fuzzer

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "export/limits_file.h"
#include "export/limits_verdict.h"

using namespace scopelab;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkCurve(const LimitCurve& curve, bool required) {
    check(!required || curve.given());
    if (!curve.given()) return;
    check(curve.points.size() >= 2);
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const LimitPoint& p = curve.points[i];
        check(std::isfinite(p.hz) && p.hz > 0 && (i == 0 || p.hz > curve.points[i - 1].hz));
        check(p.lower || p.upper);
        check(!p.lower || std::isfinite(*p.lower));
        check(!p.upper || std::isfinite(*p.upper));
        check(!(p.lower && p.upper) || *p.lower <= *p.upper);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<ResponseLimits> read = parseLimits(text);
    if (!read.ok()) {
        check(!read.message().empty());
        return 0;
    }
    checkCurve(read->magnitude, true);
    checkCurve(read->phase, false);
    checkCurve(read->thd, false);
    const ResponseCurve rows{{10, 0, 0}, {1000, 0.5, -90}, {20000, -3, 179}};
    const LimitsVerdict v = judgeResponse(*read, rows, PreciseResponse{}, true, nullptr);
    check(v.points.size() == rows.size());
    check(v.judged + v.notJudged == static_cast<int32_t>(rows.size()));
    return 0;
}
