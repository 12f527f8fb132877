#pragma once
// Storage for the ten work arrays of one block cycle (the FIR tap array and the
// buffers for numbers 2 to 10) and the scratch the operators need, allocated
// once outside the audio thread so that the cycle itself never allocates.

#include <cstdint>

#include "engine/detector_rows.h"
#include "engine/fir_operator.h"

namespace scopelab {

constexpr int32_t kWorkBufferLength = 2500;  // samples; the longest block a cycle accepts

struct alignas(64) WorkArrays {
    alignas(64) float taps[kWorkBufferLength];
    alignas(64) float buffers[9][kWorkBufferLength];  // buffer numbers 2..10
    alignas(64) float discard[kWorkBufferLength];     // results of a dropped destination
    FirWorkspace fir;
    // Copies of the detecting rows' operands for the precise detector: the
    // two tones, then each channel's returning input.
    alignas(64) float detectorTap[2 + DetectorRows::kMostChannels][kWorkBufferLength];

    float* buffer(int32_t number) { return buffers[number - 2]; }
};

}  // namespace scopelab
