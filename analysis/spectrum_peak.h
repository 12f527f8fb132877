#pragma once
// The strongest component of a power spectrum, read for the cursor and the
// readable layer. A peak in bin 0 or bin 1 lies within about a bin of 0 Hz,
// where a tone's main lobe and that of its mirror image at -f overlap: no
// frequency can be read there, so it is "below resolution" (under 1.5 bins)
// rather than read as the first bin.
//
// Elsewhere the peak is read as a tone: the offset d from the peak bin k at
// which the window's own main lobe (analysis_window.h's windowResponse, for
// this window and FFT length) gives the magnitudes of bins k-1, k and k+1 in
// the ratio they have, (|k+1| - |k-1|) / (|k-1| + |k| + |k+1|); then the
// tone's level is the three magnitudes' sum over the lobe's at d. A tone
// between bins then reads its frequency and level whatever the window
// (docs/analyser.md gives the bounds), where a parabola through the levels
// in dB is biased by up to a hundredth of a bin for a flat-top.
//
// Thread safety: a pure function.

#include "analysis/analysis_window.h"
#include "analysis/weighting.h"

namespace scopelab {

struct SpectrumPeak {
    bool found = false;            // false for a spectrum without power
    bool belowResolution = false;  // the peak lies below 1.5 bins
    double hz = 0;                 // the peak's frequency; the bound 1.5 bins when below resolution
    double dBFS = 0;               // the tone's level there (the peak bin's when below resolution)
};

// power[0 .. bins-1], unweighted, from a (bins - 1) * 2-point transform under
// `window`. Under a weighting the peak is the strongest weighted component:
// its frequency is fitted to the unweighted power, its level is weighted at
// that frequency. gains, when given, are weightingPowerGains() of the
// weighting for these bins (made once by the caller); null makes them here.
SpectrumPeak findPeak(const float* power, int bins, double binHz, AnalysisWindow window,
                      Weighting weighting = Weighting::Z, const float* gains = nullptr);

}  // namespace scopelab
