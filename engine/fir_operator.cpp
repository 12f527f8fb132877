#include "engine/fir_operator.h"

#include <algorithm>
#include <cstring>

namespace scopelab {
namespace {

// Eight floats; the baseline build carries them in two SSE registers.
typedef float Vec8 __attribute__((vector_size(32)));

constexpr int32_t kVecsPerTile = FirWorkspace::kTile / 8;

}  // namespace

// Each product is rounded to float and added to its own output's sum in
// ascending term order; the compiler must not fuse the multiply and the add
// (the build uses -ffp-contract=off, and a test scans this code for FMA).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void firPartialSums(const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps, int32_t terms,
                    int32_t n, float* sums) {
    const int32_t wholeGroups = terms - terms % FirWorkspace::kShifts;
    for (int32_t j0 = 0; j0 < n; j0 += FirWorkspace::kTile) {
        Vec8 acc[kVecsPerTile];
        for (int32_t t = 0; t < kVecsPerTile; ++t) acc[t] = Vec8{};
        int32_t m = 0;
        for (; m < wholeGroups; m += FirWorkspace::kShifts) {
            for (int32_t s = 0; s < FirWorkspace::kShifts; ++s) {
                const float r = reversedTaps[m + s];
                const float* x = static_cast<const float*>(__builtin_assume_aligned(shifted[s] + j0 + m, 32));
                for (int32_t t = 0; t < kVecsPerTile; ++t) {
                    Vec8 v;
                    std::memcpy(&v, x + 8 * t, sizeof v);
                    acc[t] = acc[t] + v * r;
                }
            }
        }
        for (int32_t s = 0; m < terms; ++m, ++s) {
            const float r = reversedTaps[m];
            const float* x = static_cast<const float*>(__builtin_assume_aligned(shifted[s] + j0 + wholeGroups, 32));
            for (int32_t t = 0; t < kVecsPerTile; ++t) {
                Vec8 v;
                std::memcpy(&v, x + 8 * t, sizeof v);
                acc[t] = acc[t] + v * r;
            }
        }
        for (int32_t t = 0; t < kVecsPerTile; ++t) std::memcpy(sums + j0 + 8 * t, &acc[t], sizeof acc[t]);
    }
}

namespace {

// One run of at most kFirDelayLength samples with tapCount taps.
void firChunk(float* delay, const float* taps, int32_t tapCount, int32_t n, const float* input, float constantInput,
              float gain, float* output, FirWorkspace& work) {
    const int32_t terms = tapCount - 1;

    // The window: history oldest first, then the block, then zeros for the
    // last tile's unused outputs. Window sample terms + j is input sample j.
    float* const window = work.shifted[0];
    for (int32_t i = 0; i < terms; ++i) window[terms - 1 - i] = delay[i];
    if (input) {
        std::memcpy(window + terms, input, sizeof(float) * static_cast<size_t>(n));
    } else {
        std::fill(window + terms, window + terms + n, constantInput);
    }
    const int32_t tiles = (n + FirWorkspace::kTile - 1) / FirWorkspace::kTile;
    const int32_t needed = tiles * FirWorkspace::kTile + terms + FirWorkspace::kShifts;
    std::fill(window + terms + n, window + needed + FirWorkspace::kShifts, 0.0f);
    for (int32_t s = 1; s < FirWorkspace::kShifts; ++s) {
        std::memcpy(work.shifted[s], window + s, sizeof(float) * static_cast<size_t>(needed));
    }
    for (int32_t m = 0; m < terms; ++m) work.reversedTaps[m] = taps[tapCount - 1 - m];

    firPartialSums(work.shifted, work.reversedTaps, terms, n, work.sums);

    // The delay line keeps the newest tapCount inputs, newest first.
    for (int32_t i = 0; i < tapCount; ++i) delay[i] = window[terms + n - 1 - i];

    const float h0 = taps[0];
    for (int32_t j = 0; j < n; ++j) output[j] = gain * (h0 * window[terms + j] + work.sums[j]);
}

}  // namespace

void firBlock(float* delay, const float* taps, int32_t n, const float* input, float constantInput, float gain,
              float* output, FirWorkspace& work) {
    if (n <= 0) return;
    // Blocks longer than the delay line use as many taps as it holds and run
    // in pieces that fit the window.
    const int32_t tapCount = std::min(n, kFirDelayLength);
    for (int32_t start = 0; start < n; start += kFirDelayLength) {
        const int32_t length = std::min(n - start, kFirDelayLength);
        firChunk(delay, taps, tapCount, length, input ? input + start : nullptr, constantInput, gain,
                 output + start, work);
    }
}

}  // namespace scopelab
