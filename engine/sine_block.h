#pragma once
// The sine of every float of a block, in place, with the same bits as the C
// library's sinf gives for each one on this processor. Where the processor
// has AVX2 and FMA, the C library (glibc on x86-64) runs its FMA version of
// sinf; the block form here does the same double-precision steps, in the same
// order and with the same fused operations, four or eight samples to a
// vector, and leaves the arguments it does not cover (at or above 120 in
// magnitude, not finite) to the library itself. Elsewhere every sample goes
// to the library.
//
// Thread safety: runs on the audio thread; touches only its arguments.

#include <cstdint>

namespace scopelab {

// The versions: the library's sinf sample by sample, or the vector form on
// four lanes (AVX2 and FMA) or eight (AVX-512). All give the same bits.
enum class SineKernel { kLibrary, kWide, kWidest };
inline constexpr SineKernel kSineKernels[] = {SineKernel::kLibrary, SineKernel::kWide, SineKernel::kWidest};
SineKernel bestSineKernel();
bool sineKernelAvailable(SineKernel kernel);
// The kernel's name for benchmarks, e.g. "AVX2+FMA (4 lanes)".
const char* sineKernelName(SineKernel kernel);

// values[j] = std::sin(values[j]) for j from 0 to n - 1. A kernel the
// processor lacks falls back to the library.
void sineInPlace(float* values, int32_t n, SineKernel kernel = bestSineKernel());

}  // namespace scopelab
