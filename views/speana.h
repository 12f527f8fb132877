#pragma once
// The spectrum-analyser view's data side: spectra of the spa buffer and
// frequency-response curves.
//
// Thread safety: calcFFT and network are called on the audio thread; they must
// not wait, allocate or do I/O.

#include <cstdint>

namespace scopelab {

class Speana {
public:
    virtual ~Speana() = default;
    virtual void calcFFT(const float* re, const float* im, int32_t dataLength, int32_t smplrate) {
        (void)re, (void)im, (void)dataLength, (void)smplrate;
    }
    // A response curve of `count` points: phases in turns, log magnitudes.
    virtual void network(const float* pha, const float* mag, int32_t count) {
        (void)pha, (void)mag, (void)count;
    }
};

}  // namespace scopelab
