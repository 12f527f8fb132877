#pragma once
// 1/1- and 1/3-octave band levels from a power spectrum, with base-10
// midbands: f_m = 1000 Hz * G^(x/b), G = 10^(3/10), b = 1 or 3, and band
// edges f_m G^(+-1/(2b)). A band's power is the sum of its bins' powers, each
// bin taken as constant over its width and counted for the part of its width
// inside the band, so the bands tile the spectrum; divided by the window's
// noise bandwidth in bins, a tone in the band reads its level in dBFS
// wherever it falls (a sine of amplitude 1 reads 0 dB). With the window's
// main lobe inside, the band's response is flat; at the edges it falls to
// -3 dB, and outside by the window's sidelobes, well within the class-1
// masks of IEC 61260-1 once the band holds 8 main-lobe widths or more
// (docs/analyser.md). Bands narrower than that are "below resolution": they
// are listed, flagged, and read no level.
//
// The bands run from the first midband at or above 10 Hz (1/3 octave) or
// 15.8 Hz (1/1 octave) to the last whose upper edge lies below half the rate.
//
// Thread safety: one thread at a time; construction allocates, levels() does not.

#include <vector>

#include "analysis/analysis_window.h"

namespace scopelab {

struct OctaveBand {
    double midHz = 0;   // exact base-10 midband
    double lowHz = 0;
    double highHz = 0;
    bool belowResolution = false;
};

class OctaveBands {
public:
    // bandsPerOctave: 1 for octaves; any other value is taken as 3.
    OctaveBands(int bandsPerOctave, int rate, int fftLength, AnalysisWindow window);

    const std::vector<OctaveBand>& bands() const { return bands_; }
    int bandsPerOctave() const { return b_; }

    // dB[i]: band i's level in dBFS from the per-bin power (a frame's, an
    // average's, weighted or not); -infinity for a band with no power and NaN
    // for one below resolution.
    void levels(const float* power, float* dB) const;

    // A band's power from the spectrum, linear (before the noise bandwidth).
    double bandPower(int band, const float* power) const;

private:
    struct Span {
        int first = 0, last = -1;     // bins with a part inside
        double firstPart = 0, lastPart = 0;  // the parts of the first and the last bin inside
    };
    int b_;
    double binHz_;
    double noiseBandwidthBins_;
    std::vector<OctaveBand> bands_;
    std::vector<Span> spans_;
};

}  // namespace scopelab
