#pragma once
// The equaliser FIR operator over a whole block. Every output is the same
// float sum, in the same order, as the filter run sample by sample: with d the
// delay line (element 0 the newest input) and N taps h, each sample shifts d by
// one, sums acc = 0 + d[N-1]*h[N-1] + ... + d[1]*h[1] (float multiply, then
// float add, from c = N-1 down to 1), stores the input in d[0] and yields
// gain * (h[0]*input + acc). The block form keeps the history and the block in
// one contiguous window and runs the taps outside and the outputs inside, so the
// sums of a tile of outputs advance together in vector registers while each keeps its
// own order of terms.
//
// Thread safety: runs on the audio thread; touches only its arguments.

#include <cstdint>

#include "engine/engine_state.h"

// The x86-64-v3 and x86-64-v4 versions of the kernel where the compiler can
// build them.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCOPELAB_FIR_WIDE_KERNEL 1
#else
#define SCOPELAB_FIR_WIDE_KERNEL 0
#endif

namespace scopelab {

// Scratch storage of the block form, allocated once with the work arrays.
struct alignas(64) FirWorkspace {
    static constexpr int32_t kTile = 448;  // the most outputs a kernel sums together
    static constexpr int32_t kShifts = 16;  // the most shifted rows a kernel reads
    // History (kFirDelayLength - 1), block (up to kFirDelayLength) and room for
    // the last tile and the shifts.
    static constexpr int32_t kWindowLength = 2 * kFirDelayLength + 2 * kTile;

    // shifted[s][i] is window sample i + s, so that every vector the sums read
    // starts on an aligned element of one of the rows (eight rows for
    // vectors of up to eight floats, sixteen for sixteen).
    alignas(64) float shifted[kShifts][kWindowLength];
    alignas(64) float reversedTaps[kFirDelayLength];
    alignas(64) float sums[kFirDelayLength + kTile];
};

// The versions of the partial sums: a baseline one for any x86-64 (or other)
// processor (vectors of four floats), one for x86-64-v3 processors (AVX2,
// eight floats) and one for x86-64-v4 processors (AVX-512, sixteen floats);
// the widest the processor runs is chosen at load time. All give the same bits.
enum class FirKernel { kBaseline, kWide, kWidest };
inline constexpr FirKernel kFirKernels[] = {FirKernel::kBaseline, FirKernel::kWide, FirKernel::kWidest};
FirKernel bestFirKernel();
bool firKernelAvailable(FirKernel kernel);
// The kernel's name for benchmarks and messages, e.g. "x86-64-v4 (16 lanes)".
const char* firKernelName(FirKernel kernel);

// Runs the FIR over n samples. `delay` is the delay line (kFirDelayLength
// samples); `taps` holds at least min(n, kFirDelayLength) taps, which is the
// number used. `input` may be null, in which case every input sample is
// `constantInput`. `output` (n samples) may be the same array as `input`.
// A kernel the processor lacks falls back to the baseline one.
void firBlock(float* delay, const float* taps, int32_t n, const float* input, float constantInput, float gain,
              float* output, FirWorkspace& work, FirKernel kernel = bestFirKernel());

// The partial sums: sums[j] = 0 + w[j]*r[0] + w[j+1]*r[1] + ... + w[j+terms-1]*r[terms-1]
// for j from 0 to n rounded up to a whole tile, where w is the window held in
// `shifted` and r the reversed taps. The kernels the disassembly test inspects.
void firPartialSumsBaseline(const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps,
                            int32_t terms, int32_t n, float* sums);
#if SCOPELAB_FIR_WIDE_KERNEL
void firPartialSumsWide(const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps,
                        int32_t terms, int32_t n, float* sums);
void firPartialSumsWidest(const float (*shifted)[FirWorkspace::kWindowLength], const float* reversedTaps,
                          int32_t terms, int32_t n, float* sums);
#endif

}  // namespace scopelab
