#pragma once
// Storage for the ten work arrays of one block cycle (the FIR tap array and the
// buffers for numbers 2 to 10), allocated once outside the audio thread so that
// the cycle itself never allocates.

#include <cstdint>

namespace scopelab {

constexpr int32_t kWorkBufferLength = 2500;  // samples; the longest block a cycle accepts

struct alignas(64) WorkArrays {
    alignas(64) float taps[kWorkBufferLength];
    alignas(64) float buffers[9][kWorkBufferLength];  // buffer numbers 2..10

    float* buffer(int32_t number) { return buffers[number - 2]; }
};

}  // namespace scopelab
