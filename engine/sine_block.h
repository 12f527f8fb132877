#pragma once
// The sine of every float of a block, in place, with the same bits as the C
// library's sinf gives for each one. The tone generators compute a block's
// phases first and then take their sines here in one call.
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
