#include "analysis/spectrum_peak.h"

#include <cmath>

#include "analysis/weighting.h"

namespace scopelab {
namespace {

struct Lobe {
    AnalysisWindow window;
    int n;
    // The main lobe's magnitudes at bins k-1, k, k+1 for a tone at k + d.
    void at(double d, double g[3]) const {
        for (int j = 0; j < 3; ++j) g[j] = windowResponse(window, n, static_cast<double>(j - 1) - d);
    }
    double ratio(double d) const {
        double g[3];
        at(d, g);
        return (g[2] - g[0]) / (g[0] + g[1] + g[2]);
    }
};

// The offset in [-1/2, 1/2] where the lobe's ratio is `wanted` (the ratio
// rises with d there), by regula falsi with the Illinois step.
double offsetFor(const Lobe& lobe, double wanted) {
    double lo = -0.5, hi = 0.5;
    double flo = lobe.ratio(lo) - wanted, fhi = lobe.ratio(hi) - wanted;
    if (flo >= 0) return lo;
    if (fhi <= 0) return hi;
    int side = 0;
    double d = 0;
    for (int i = 0; i < 60 && hi - lo > 1e-9; ++i) {
        d = (lo * fhi - hi * flo) / (fhi - flo);
        const double f = lobe.ratio(d) - wanted;
        if (f == 0) return d;
        if (f < 0) {
            lo = d, flo = f;
            if (side == -1) fhi *= 0.5;
            side = -1;
        } else {
            hi = d, fhi = f;
            if (side == 1) flo *= 0.5;
            side = 1;
        }
    }
    return d;
}

}  // namespace

SpectrumPeak findPeak(const float* power, int bins, double binHz, AnalysisWindow window, Weighting weighting,
                      const float* gains) {
    SpectrumPeak peak;
    const bool weighted = weighting != Weighting::Z;
    auto gain = [&](int j) -> double {
        if (!weighted) return 1.0;
        if (gains) return gains[j];
        return j == 0 ? 0.0 : std::pow(10.0, weightingDb(weighting, j * binHz) / 10.0);
    };
    auto weightedPower = [&](int j) { return static_cast<double>(power[j]) * gain(j); };
    int k = -1;
    double best = 0;
    for (int j = 0; j < bins; ++j) {
        if (weightedPower(j) > best) {
            best = weightedPower(j);
            k = j;
        }
    }
    if (k < 0) return peak;
    peak.found = true;
    peak.dBFS = 10.0 * std::log10(best);
    // A weighting that rises steeply lifts the lobe's upper bins above its
    // top: the tone lies at the unweighted power's own summit.
    if (weighted) {
        while (k + 1 < bins && power[k + 1] > power[k]) ++k;
        while (k > 0 && power[k - 1] > power[k]) --k;
    }
    if (k <= 1) {
        peak.belowResolution = true;
        peak.hz = 1.5 * binHz;
        return peak;
    }
    peak.hz = k * binHz;
    if (k + 1 >= bins || !(power[k - 1] > 0) || !(power[k + 1] > 0)) return peak;
    const double m[3] = {std::sqrt(static_cast<double>(power[k - 1])), std::sqrt(static_cast<double>(power[k])),
                         std::sqrt(static_cast<double>(power[k + 1]))};
    const Lobe lobe{window, 2 * (bins - 1)};
    const double d = offsetFor(lobe, (m[2] - m[0]) / (m[0] + m[1] + m[2]));
    double g[3];
    lobe.at(d, g);
    const double amplitude = (m[0] + m[1] + m[2]) / (g[0] + g[1] + g[2]);
    peak.hz = (k + d) * binHz;
    peak.dBFS = 20.0 * std::log10(amplitude) + weightingDb(weighting, peak.hz);
    return peak;
}

}  // namespace scopelab
