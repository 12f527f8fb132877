#include "analysis/spectrum_peak.h"

#include <cmath>

namespace scopelab {

SpectrumPeak findPeak(const float* power, int bins, double binHz) {
    SpectrumPeak peak;
    int k = -1;
    float best = 0;
    for (int j = 0; j < bins; ++j) {
        if (power[j] > best) {
            best = power[j];
            k = j;
        }
    }
    if (k < 0) return peak;
    peak.found = true;
    peak.dBFS = 10.0 * std::log10(static_cast<double>(best));
    if (k <= 1) {
        peak.belowResolution = true;
        peak.hz = 1.5 * binHz;
        return peak;
    }
    double offset = 0;
    if (k + 1 < bins && power[k - 1] > 0 && power[k + 1] > 0) {
        const double l = std::log10(static_cast<double>(power[k - 1])), c = std::log10(static_cast<double>(best)),
                     r = std::log10(static_cast<double>(power[k + 1]));
        const double curve = l - 2 * c + r;
        if (curve < 0) offset = 0.5 * (l - r) / curve;
    }
    peak.hz = (k + offset) * binHz;
    return peak;
}

}  // namespace scopelab
