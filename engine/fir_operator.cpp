#include "engine/fir_operator.h"

#include <algorithm>
#include <cstring>

namespace scopelab {
namespace {

// Vectors of sixteen floats (AVX-512), eight floats (AVX) and four floats
// (SSE, the x86-64 baseline).
typedef float Vec16 __attribute__((vector_size(64)));
typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec4 __attribute__((vector_size(16)));

// Each product is rounded to float and added to its own output's sum in
// ascending term order; the compiler must not fuse the multiply and the add
// (the build uses -ffp-contract=off, and a test scans this code for FMA).
// One tile: Vecs vectors of outputs from j0 on, their sums held in registers
// (the loops over them unrolled whole, or the sums would live in memory).
// The terms go in groups of Group (the shifted rows read), so that the
// vector of term m + s for the outputs from j starts at element j + m of row s,
// aligned for j and m multiples of the vector's width.
template <class V, int32_t Group, int32_t Vecs>
__attribute__((always_inline)) inline void tileSums(const float (*shifted)[FirWorkspace::kWindowLength],
                                                    const float* reversedTaps, int32_t terms, int32_t j0,
                                                    float* sums) {
    constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(float));
    static_assert(Group % kLanes == 0 && Group <= FirWorkspace::kShifts, "every load must be aligned");
    const int32_t wholeGroups = terms - terms % Group;
    V acc[Vecs];
#pragma GCC unroll 32
    for (int32_t t = 0; t < Vecs; ++t) acc[t] = V{};
    int32_t m = 0;
    for (; m < wholeGroups; m += Group) {
        for (int32_t s = 0; s < Group; ++s) {
            const float r = reversedTaps[m + s];
            const float* x = static_cast<const float*>(__builtin_assume_aligned(shifted[s] + j0 + m, sizeof(V)));
#pragma GCC unroll 32
            for (int32_t t = 0; t < Vecs; ++t) {
                V v;
                std::memcpy(&v, x + kLanes * t, sizeof v);
                acc[t] = acc[t] + v * r;
            }
        }
    }
    for (int32_t s = 0; m < terms; ++m, ++s) {
        const float r = reversedTaps[m];
        const float* x = static_cast<const float*>(__builtin_assume_aligned(shifted[s] + j0 + wholeGroups, sizeof(V)));
#pragma GCC unroll 32
        for (int32_t t = 0; t < Vecs; ++t) {
            V v;
            std::memcpy(&v, x + kLanes * t, sizeof v);
            acc[t] = acc[t] + v * r;
        }
    }
#pragma GCC unroll 32
    for (int32_t t = 0; t < Vecs; ++t) std::memcpy(sums + j0 + kLanes * t, &acc[t], sizeof acc[t]);
}

// What is left after the whole tiles, in the smallest tile of a multiple of
// four vectors up to Vecs that holds it, so that little work goes to outputs
// past the block.
template <class V, int32_t Group, int32_t Vecs>
__attribute__((always_inline)) inline void lastTile(const float (*shifted)[FirWorkspace::kWindowLength],
                                                    const float* reversedTaps, int32_t terms, int32_t j0,
                                                    int32_t left, float* sums) {
    constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(float));
    if constexpr (Vecs > 4) {
        if (left <= (Vecs - 4) * kLanes) {
            lastTile<V, Group, Vecs - 4>(shifted, reversedTaps, terms, j0, left, sums);
            return;
        }
    }
    tileSums<V, Group, Vecs>(shifted, reversedTaps, terms, j0, sums);
}

// Whole tiles of Vecs vectors, then one smaller tile for what is left. Vecs
// is what fits the vector registers beside the broadcast tap and the loaded
// window: twelve of sixteen registers, twenty-eight of thirty-two.
template <class V, int32_t Group, int32_t Vecs>
__attribute__((always_inline)) inline void partialSums(const float (*shifted)[FirWorkspace::kWindowLength],
                                                       const float* reversedTaps, int32_t terms, int32_t n,
                                                       float* sums) {
    constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(float));
    constexpr int32_t kTile = Vecs * kLanes;
    static_assert(Vecs % 4 == 0, "the last tile is a multiple of four vectors");
    static_assert(kTile <= FirWorkspace::kTile, "the window is padded for tiles of up to kTile outputs");
    int32_t j0 = 0;
    for (; j0 + kTile <= n; j0 += kTile) tileSums<V, Group, Vecs>(shifted, reversedTaps, terms, j0, sums);
    if (n > j0) lastTile<V, Group, Vecs>(shifted, reversedTaps, terms, j0, n - j0, sums);
}

struct KernelChoice {
    bool wide = false, widest = false;
};

#if SCOPELAB_FIR_WIDE_KERNEL
KernelChoice chooseKernels() {
    __builtin_cpu_init();  // may run before the constructors that would do it
    return {__builtin_cpu_supports("x86-64-v3") != 0, __builtin_cpu_supports("x86-64-v4") != 0};
}
#else
KernelChoice chooseKernels() { return {}; }
#endif

// Chosen once at load time, before any block can run.
const KernelChoice kKernels = chooseKernels();

// The shifted rows a kernel reads, and the floats in each of its vectors.
int32_t rowsRead(FirKernel kernel) { return kernel == FirKernel::kWidest ? 16 : 8; }
int32_t lanesOf(FirKernel kernel) {
    return kernel == FirKernel::kWidest ? 16 : kernel == FirKernel::kWide ? 8 : 4;
}

}  // namespace

void firPartialSumsBaseline(const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps,
                            int32_t terms, int32_t n, float* sums) {
    partialSums<Vec4, 8, 12>(shifted, reversedTaps, terms, n, sums);
}

#if SCOPELAB_FIR_WIDE_KERNEL
__attribute__((target("arch=x86-64-v3"))) void firPartialSumsWide(
    const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps, int32_t terms, int32_t n,
    float* sums) {
    partialSums<Vec8, 8, 12>(shifted, reversedTaps, terms, n, sums);
}

__attribute__((target("arch=x86-64-v4"))) void firPartialSumsWidest(
    const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps, int32_t terms, int32_t n,
    float* sums) {
    partialSums<Vec16, 16, 28>(shifted, reversedTaps, terms, n, sums);
}
#endif

FirKernel bestFirKernel() {
    if (kKernels.widest) return FirKernel::kWidest;
    return kKernels.wide ? FirKernel::kWide : FirKernel::kBaseline;
}

bool firKernelAvailable(FirKernel kernel) {
    switch (kernel) {
        case FirKernel::kBaseline: return true;
        case FirKernel::kWide: return kKernels.wide;
        case FirKernel::kWidest: return kKernels.widest;
    }
    return false;
}

const char* firKernelName(FirKernel kernel) {
    switch (kernel) {
        case FirKernel::kBaseline: return "baseline (4 lanes)";
        case FirKernel::kWide: return "x86-64-v3 (8 lanes)";
        case FirKernel::kWidest: return "x86-64-v4 (16 lanes)";
    }
    return "unknown";
}

namespace {

// One run of at most kFirDelayLength samples with tapCount taps.
void firChunk(float* delay, const float* taps, int32_t tapCount, int32_t n, const float* input, float constantInput,
              float gain, float* output, FirWorkspace& work, FirKernel kernel) {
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
    // The tiles sum the outputs up to n rounded up to four vectors; output j's
    // term m is window sample j + m, element j + m - s of row s (s < rows).
    const int32_t tileStep = 4 * lanesOf(kernel);
    const int32_t covered = (n + tileStep - 1) / tileStep * tileStep;
    const int32_t needed = covered + terms;
    static_assert(FirWorkspace::kWindowLength >= 2 * kFirDelayLength + 64 + FirWorkspace::kShifts,
                  "the window holds every row's elements");
    std::fill(window + terms + n, window + needed + FirWorkspace::kShifts, 0.0f);
    const int32_t rows = rowsRead(kernel);
    for (int32_t s = 1; s < rows; ++s) {
        std::memcpy(work.shifted[s], window + s, sizeof(float) * static_cast<size_t>(needed));
    }
    for (int32_t m = 0; m < terms; ++m) work.reversedTaps[m] = taps[tapCount - 1 - m];

#if SCOPELAB_FIR_WIDE_KERNEL
    if (kernel == FirKernel::kWidest) {
        firPartialSumsWidest(work.shifted, work.reversedTaps, terms, n, work.sums);
    } else if (kernel == FirKernel::kWide) {
        firPartialSumsWide(work.shifted, work.reversedTaps, terms, n, work.sums);
    } else {
        firPartialSumsBaseline(work.shifted, work.reversedTaps, terms, n, work.sums);
    }
#else
    (void)kernel;
    firPartialSumsBaseline(work.shifted, work.reversedTaps, terms, n, work.sums);
#endif

    // The delay line keeps the newest tapCount inputs, newest first.
    for (int32_t i = 0; i < tapCount; ++i) delay[i] = window[terms + n - 1 - i];

    const float h0 = taps[0];
    for (int32_t j = 0; j < n; ++j) output[j] = gain * (h0 * window[terms + j] + work.sums[j]);
}

}  // namespace

void firBlock(float* delay, const float* taps, int32_t n, const float* input, float constantInput, float gain,
              float* output, FirWorkspace& work, FirKernel kernel) {
    if (n <= 0) return;
    if (!firKernelAvailable(kernel)) kernel = FirKernel::kBaseline;
    // Blocks longer than the delay line use as many taps as it holds and run
    // in pieces that fit the window.
    const int32_t tapCount = std::min(n, kFirDelayLength);
    for (int32_t start = 0; start < n; start += kFirDelayLength) {
        const int32_t length = std::min(n - start, kFirDelayLength);
        firChunk(delay, taps, tapCount, length, input ? input + start : nullptr, constantInput, gain,
                 output + start, work, kernel);
    }
}

}  // namespace scopelab
