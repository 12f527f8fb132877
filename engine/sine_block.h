#pragma once
// The sine of every float of a block, in place, with the same bits as the C
// library's sinf gives for each one. The tone generators compute a block's
// phases first and then take their sines here in one call.
//
// Thread safety: runs on the audio thread; touches only its arguments.

#include <cstdint>

// The vector forms where the compiler can build them (GCC: their target
// attributes and the processor checks they are chosen by).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCOPELAB_SINE_VECTOR_FORM 1
#else
#define SCOPELAB_SINE_VECTOR_FORM 0
#endif

namespace scopelab {

// The versions: the library's sinf sample by sample, or the vector form on
// four lanes (AVX2 and FMA) or eight (AVX-512). All give the same bits: the
// vector form computes each sine in double precision and rounds it to float,
// and takes from the library every sample whose rounding it cannot be sure
// of (sine_block.cpp tells how).
enum class SineKernel { kLibrary, kWide, kWidest };
inline constexpr SineKernel kSineKernels[] = {SineKernel::kLibrary, SineKernel::kWide, SineKernel::kWidest};
SineKernel bestSineKernel();
bool sineKernelAvailable(SineKernel kernel);
// The kernel's name for benchmarks, e.g. "AVX2+FMA (4 lanes)".
const char* sineKernelName(SineKernel kernel);

// values[j] = std::sin(values[j]) for j from 0 to n - 1; returns how many
// of them came from the library. A kernel the processor lacks falls back to
// the library.
int32_t sineInPlace(float* values, int32_t n, SineKernel kernel = bestSineKernel());

// How close, in 2^-29 of a float's last place, the vector form's double
// result may come to the middle between two floats before the sample goes
// to the library, where it takes the sine of the reduced argument (k even)
// and where its cosine (k odd): chosen from a run over all 2^32 floats
// (bench/sine_exhaustive_check.cpp), in which the library's result differed
// from the rounding of our double result only where that lay within
// 32586396 units of the middle (k even) or 483094 (k odd).
inline constexpr int32_t kSineMarginUnits = 1 << 25;
inline constexpr int32_t kCosineMarginUnits = 1 << 20;

// For that check: out[j] = the vector form's double-precision sine of in[j]
// before it is rounded, for the whole vectors of n (the rest untouched).
// False, with nothing written, for the library or a kernel the processor
// lacks.
bool sineBeforeRounding(const float* in, double* out, int32_t n, SineKernel kernel);

}  // namespace scopelab
