#pragma once
// The strongest component of a power spectrum, read for the cursor and the
// readable layer. A peak in bin 0 or bin 1 lies within about a bin of 0 Hz,
// where a tone's main lobe and that of its mirror image at -f overlap: no
// frequency can be read there, so it is "below resolution" (under 1.5 bins)
// rather than read as the first bin. Elsewhere the frequency comes from a
// parabola through the peak bin's and its neighbours' levels in dB.
//
// Thread safety: a pure function.

namespace scopelab {

struct SpectrumPeak {
    bool found = false;            // false for a spectrum without power
    bool belowResolution = false;  // the peak lies below 1.5 bins
    double hz = 0;                 // the peak's frequency; the bound 1.5 bins when below resolution
    double dBFS = 0;               // the peak bin's level
};

SpectrumPeak findPeak(const float* power, int bins, double binHz);

}  // namespace scopelab
