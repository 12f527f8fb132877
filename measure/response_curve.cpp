#include "measure/response_curve.h"

#include <algorithm>
#include <cmath>

namespace scopelab {

std::string ResponseSummary::calibrationText() const {
    // Tested before the equality below, so an empty curve, with 0 of 0 points calibrated, reads
    // "off".
    if (calibratedPoints == 0) return "off";
    if (calibratedPoints == points) return "on";
    return "on for " + std::to_string(calibratedPoints) + " of " + std::to_string(points) + " points";
}

std::string ResponseSummary::pointSetText() const {
    return complete ? "the latest complete sweep" : "the points measured so far (the first sweep is not complete)";
}

ResponseCurve curveOf(const ResponsePointSet& set, ResponseSummary* summary) {
    ResponseCurve curve;
    int calibrated = 0;
    const double nyquist = set.rate / 2.0;
    const int32_t count = std::clamp(set.steps, 0, ResponsePointSet::kCapacity);
    for (int32_t k = 0; k < count; ++k) {
        const double hz = set.hz[k];
        // A sweep start clears old frequencies to zero but not magnitudes and phases, so the
        // frequency alone tells whether an entry holds a measurement.
        if (!std::isfinite(hz) || hz <= 0 || hz > nyquist) continue;
        curve.push_back({hz, 20.0 * static_cast<double>(set.mag[k]), 360.0 * static_cast<double>(set.pha[k])});
        calibrated += set.calibrated[k] != 0;
    }
    std::stable_sort(curve.begin(), curve.end(), [](const ResponseRow& a, const ResponseRow& b) { return a.hz < b.hz; });
    if (summary) {
        *summary = ResponseSummary{set.rate, set.block, set.steps, set.complete, static_cast<int>(curve.size()),
                                   calibrated};
    }
    return curve;
}

double wrapDegrees(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    // The remainder keeps the sign and lies within one turn, so one correction is enough: 350
    // becomes -10 and -190 becomes 170. Both 180 and -180 stay as they are.
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

bool interpolateAt(const ResponseCurve& reference, double hz, ResponseRow& out) {
    if (reference.empty() || !(hz > 0)) return false;
    // How near a frequency printed with six decimals stays to its point.
    constexpr double kPrinted = 1e-6;
    const ResponseRow& first = reference.front();
    const ResponseRow& last = reference.back();
    if (hz < first.hz * (1 - kPrinted) || hz > last.hz * (1 + kPrinted)) return false;
    if (hz <= first.hz) {
        out = {hz, first.db, first.degrees};
        return true;
    }
    if (hz >= last.hz) {
        out = {hz, last.db, last.degrees};
        return true;
    }
    const auto upper = std::upper_bound(reference.begin(), reference.end(), hz,
                                        [](double f, const ResponseRow& r) { return f < r.hz; });
    const ResponseRow& b = *upper;
    const ResponseRow& a = *(upper - 1);
    // A frequency that is a reference point's, but for the digits the file
    // printed, takes that point as it is.
    for (const ResponseRow* near : {&a, &b}) {
        if (std::fabs(hz / near->hz - 1) < kPrinted) {
            out = {hz, near->db, near->degrees};
            return true;
        }
    }
    double t = std::log(hz / a.hz) / std::log(b.hz / a.hz);
    // Points hundreds of decades apart (1e-308 Hz beside 1e6 Hz) overflow
    // the ratios: their logarithms are taken one by one instead.
    if (!std::isfinite(t)) t = (std::log(hz) - std::log(a.hz)) / (std::log(b.hz) - std::log(a.hz));
    out.hz = hz;
    // Two finite values whose difference overflows (a reference of +-1e308)
    // are weighed one by one instead, so the result stays finite.
    const double dbStep = b.db - a.db;
    out.db = std::isfinite(dbStep) ? a.db + t * dbStep : a.db * (1 - t) + b.db * t;
    const double turn = b.degrees - a.degrees;
    out.degrees = std::isfinite(turn) ? wrapDegrees(a.degrees + t * wrapDegrees(turn))
                                      : wrapDegrees(wrapDegrees(a.degrees) + t * wrapDegrees(wrapDegrees(b.degrees) - wrapDegrees(a.degrees)));
    return true;
}

ResponseCurve compareResponses(const ResponseCurve& measured, const ResponseCurve& reference) {
    ResponseCurve difference;
    for (const ResponseRow& m : measured) {
        ResponseRow r;
        // Frequencies outside the reference are skipped, so the result can be shorter than the
        // measurement and must be matched by frequency, not by position.
        if (!interpolateAt(reference, m.hz, r)) continue;
        difference.push_back({m.hz, m.db - r.db, wrapDegrees(m.degrees - r.degrees)});
    }
    return difference;
}

}  // namespace scopelab
