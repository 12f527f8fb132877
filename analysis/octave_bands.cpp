/*
 * Lays out octave or third-octave bands over the bins of a spectrum once, in the constructor, and
 * then reads band levels from any power array of that length. Each band keeps its first and last
 * bin with the fraction of each inside it, which bandPower() sums and levels() turns into dB.
 */
#include "analysis/octave_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scopelab {
namespace {

const double kG = std::pow(10.0, 0.3);

// The part of bin j's width, [j - 1/2, j + 1/2] (bin 0 from 0), inside [lo, hi] (in bins).
double partInside(int j, double lo, double hi) {
    const double a = std::max(j == 0 ? 0.0 : j - 0.5, lo), b = std::min(j + 0.5, hi);
    return std::max(0.0, b - a);
}

}  // namespace

OctaveBands::OctaveBands(int bandsPerOctave, int rate, int fftLength, AnalysisWindow window)
    : b_(bandsPerOctave == 1 ? 1 : 3), binHz_(static_cast<double>(rate) / fftLength) {
    const WindowFigures figures = windowFigures(window);
    noiseBandwidthBins_ = figures.noiseBandwidthBins;
    const double mainLobeHz = 2.0 * figures.mainLobeHalfWidthBins * binHz_;
    const double lowest = b_ == 1 ? 15.0 : 9.9;
    const double half = rate / 2.0;
    const int lastBin = fftLength / 2;
    for (int x = -40 * b_;; ++x) {
        OctaveBand band;
        band.midHz = 1000.0 * std::pow(kG, static_cast<double>(x) / b_);
        // The limits sit just under the first midbands, 15.85 Hz and 10 Hz, so rounding in pow()
        // can't drop them.
        if (band.midHz < lowest) continue;
        band.lowHz = band.midHz * std::pow(kG, -0.5 / b_);
        band.highHz = band.midHz * std::pow(kG, 0.5 / b_);
        if (band.highHz >= half) break;
        // At 96000 Hz, length 8192 and Hann, the main lobe is 4 bins or 46.9 Hz, so bands under
        // 375 Hz wide are flagged: the 1585 Hz third octave (366 Hz) is, the 1995 Hz one (460 Hz)
        // is not.
        band.belowResolution = band.highHz - band.lowHz < 8.0 * mainLobeHz;
        const double lo = band.lowHz / binHz_, hi = band.highHz / binHz_;
        Span s;
        // Adding a half before the floor finds the bin whose width holds the edge: edges at 10.3
        // and 12.2 give bins 10 and 12 with parts 0.2 and 0.7.
        s.first = std::max(0, static_cast<int>(std::floor(lo + 0.5)));
        s.last = std::min(lastBin, static_cast<int>(std::floor(hi + 0.5)));
        s.firstPart = partInside(s.first, lo, hi);
        s.lastPart = partInside(s.last, lo, hi);
        bands_.push_back(band);
        spans_.push_back(s);
    }
}

double OctaveBands::bandPower(int band, const float* power) const {
    const Span& s = spans_[static_cast<size_t>(band)];
    // Here firstPart is already cut at both edges; adding lastPart would count the bin twice.
    if (s.first == s.last) return s.firstPart * power[s.first];
    double sum = s.firstPart * power[s.first] + s.lastPart * power[s.last];
    for (int j = s.first + 1; j < s.last; ++j) sum += power[j];
    return sum;
}

void OctaveBands::levels(const float* power, float* dB) const {
    for (size_t i = 0; i < bands_.size(); ++i) {
        if (bands_[i].belowResolution) {
            dB[i] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const double p = bandPower(static_cast<int>(i), power) / noiseBandwidthBins_;
        dB[i] = p > 0 ? static_cast<float>(10.0 * std::log10(p)) : -std::numeric_limits<float>::infinity();
    }
}

}  // namespace scopelab
