#pragma once
// The analyser's windows, each a periodic cosine sum
//   w[k] = sum_m a_m cos(2 pi m k / n),  k = 0 .. n-1,
// scaled to a peak of 1, with the figures the levels need: the coherent gain
// (sum w / n) turns a bin's magnitude into a tone's amplitude, the noise
// bandwidth (n sum w^2 / (sum w)^2, in bins) turns a power per bin into a
// power per hertz. For a periodic cosine sum both are exact in closed form.
//
//   Hann            2 terms; the general-purpose window.
//   FlatTop         5 terms (a flat-top of highest sidelobe -95 dB); its
//                   amplitude error is under 0.005 dB wherever the tone falls
//                   between two bins.
//   BlackmanHarris  7 terms; its highest sidelobe lies below -150 dB.
//
// Thread safety: pure functions over constant tables.

#include <span>
#include <string_view>

namespace scopelab {

enum class AnalysisWindow { Hann, FlatTop, BlackmanHarris };

struct WindowFigures {
    double coherentGain = 0;         // sum w / n, for the peak-1 window
    double noiseBandwidthBins = 0;   // n sum w^2 / (sum w)^2
    int mainLobeHalfWidthBins = 0;   // the first zero of the kernel, in bins
    double highestSidelobeDb = 0;    // re the main lobe's peak (measured, see docs/analyser.md)
};

// The coefficients a_0 .. a_M, scaled so that the window's peak is 1.
std::span<const double> windowCoefficients(AnalysisWindow window);
WindowFigures windowFigures(AnalysisWindow window);

// w[0 .. n-1] for an n-point transform (n > 2 M).
void fillWindow(AnalysisWindow window, int n, float* w);

// The magnitude of the n-point window's transform `bins` away from a tone
// (any real offset), relative to its value at the tone: the main lobe's
// shape, exact for the finite n, from the window's coefficients. A tone of
// amplitude A, x bins from bin j, reads A^2 windowResponse(x)^2 in bin j.
double windowResponse(AnalysisWindow window, int n, double bins);

// The control's words: "hann", "flattop", "blackmanharris".
std::string_view windowWord(AnalysisWindow window);
bool windowFromWord(std::string_view word, AnalysisWindow& window);

}  // namespace scopelab
