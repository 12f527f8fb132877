#pragma once
// Graphic-equaliser FIR design by frequency sampling: nine band gains become
// the taps of one linear-phase filter. The desired response is sampled on the
// block's frequency bins band by band (mirrored so that it reads the same
// forwards and backwards), the real part of its inverse DFT is taken through a
// forward real FFT, and the result is rotated so that the impulse response is
// centred at element N/2.
//
// Thread safety: a FirDesigner plans all its transforms in its constructor,
// under the process-wide planner lock (filters/fftw_planner.h); after that,
// design() may run on one thread at a time (the audio thread): it never
// allocates, locks or plans, it only executes a ready plan on storage the
// designer owns.

#include <cstdint>
#include <memory>

namespace scopelab {

constexpr int32_t kFirDesignMaxLength = 2048;

// The desired response on the n bins of a block: for k from 0 to n/2 - 1 the
// bin frequency f = k * 0.5 * smplrate / (n/2) (double, rounded to float) picks
// its band, and H[k] and its mirror H[n-1-k] take the band's gain. Bands 1 to 9
// take bandGains[1..9], band 10 (24000 to 48000 Hz) and band 11 (48000 to
// 96000 Hz) a fixed 0.5; an edge belongs to the band above it, and a frequency
// at or above 96000 Hz lies in no band and gets 0. Needs n even and a positive
// rate.
void equaliserResponse(const float* bandGains, int32_t smplrate, int32_t n, float* response);

class FirDesigner {
public:
    // Plans a transform for every power of two from 2 to kFirDesignMaxLength.
    FirDesigner();
    ~FirDesigner();
    FirDesigner(const FirDesigner&) = delete;
    FirDesigner& operator=(const FirDesigner&) = delete;

    // True when `n` taps can be designed: a power of two from 2 to 2048.
    static bool supports(int32_t n);

    // Writes taps[0..n-1] for the band gains (elements 1 to 9 read) at the
    // sample rate. A length it does not support, or a rate that is not
    // positive, gives n zero taps. Asked again for the same gains, rate and
    // length, it gives the taps it made last without designing them anew.
    void design(const float* bandGains, int32_t smplrate, int32_t n, float* taps);

private:
    struct Plans;
    std::unique_ptr<Plans> plans_;
};

}  // namespace scopelab
