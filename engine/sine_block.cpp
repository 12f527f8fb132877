#include "engine/sine_block.h"

#include <cmath>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCOPELAB_SINE_VECTOR 1
#include <immintrin.h>
#else
#define SCOPELAB_SINE_VECTOR 0
#endif

namespace scopelab {
namespace {

void sineLibrary(float* values, int32_t n) {
    for (int32_t j = 0; j < n; ++j) values[j] = std::sin(values[j]);
}

#if SCOPELAB_SINE_VECTOR
// The constants of the library's single-precision sine: 2/pi scaled by 2^24
// for the quadrant, pi/2, and the polynomials of sin (s1..s3) and cos
// (c0..c4) on -pi/4..pi/4.
constexpr double kQuadrantScale = 0x1.45F306DC9C883p+23;
constexpr double kHalfPi = 0x1.921FB54442D18p0;
constexpr double kC0 = 0x1p0;
constexpr double kC1 = -0x1.ffffffd0c621cp-2;
constexpr double kC2 = 0x1.55553e1068f19p-5;
constexpr double kC3 = -0x1.6c087e89a359dp-10;
constexpr double kC4 = 0x1.99343027bf8c3p-16;
constexpr double kS1 = -0x1.555545995a603p-3;
constexpr double kS2 = 0x1.1107605230bc4p-7;
constexpr double kS3 = -0x1.994eb3774cf24p-13;
// The top twelve bits of a float's magnitude (exponent and three mantissa
// bits): at most kTinyTop the sine is the argument itself (below 2^-12),
// above kReducedTop (120 and more, infinities, NaN) the library reduces the
// argument its own way.
constexpr int32_t kTinyTop = 0x397;
constexpr int32_t kReducedTop = 0x42e;

__attribute__((target("avx2,fma"))) inline __m256d withSign(__m256d sign, double c) {
    return _mm256_xor_pd(_mm256_set1_pd(c), sign);
}

// Four sines, each as the library computes it for |y| < 120: the quadrant n
// from y * 2^24 * 2/pi truncated, plus 2^23, shifted down by 24; the reduced
// x = y - n * pi/2 in one fused step; the sine polynomial of x (negated in
// quadrants 1 and 2) for even n, the cosine polynomial (negated for n & 2)
// for odd n; then rounded to float.
__attribute__((target("avx2,fma"), always_inline)) inline __m128 fourSines(__m128 y) {
    const __m256d x = _mm256_cvtps_pd(y);
    const __m128i truncated = _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(kQuadrantScale)));
    const __m128i n = _mm_srai_epi32(_mm_add_epi32(truncated, _mm_set1_epi32(0x800000)), 24);
    const __m256d reduced = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kHalfPi), x);
    const __m256d x2 = _mm256_mul_pd(reduced, reduced);

    // Sign masks in each double's top bit: quadrants 1 and 2 for the sine's
    // argument, n & 2 for the cosine's coefficients; n & 1 chooses.
    const __m256i wide = _mm256_cvtepi32_epi64(n);
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(
        _mm256_and_si256(_mm256_add_epi64(wide, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(2)), 62));
    const __m256d cosineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(wide, 1), 63));
    const __m256d odd = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(wide, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));

    const __m256d xs = _mm256_xor_pd(reduced, sineSign);
    const __m256d x3 = _mm256_mul_pd(x2, xs);
    const __m256d x5 = _mm256_mul_pd(x2, x3);
    const __m256d sineTail = _mm256_fmadd_pd(x2, _mm256_set1_pd(kS3), _mm256_set1_pd(kS2));
    const __m256d sineHead = _mm256_fmadd_pd(x3, _mm256_set1_pd(kS1), xs);
    const __m256d sine = _mm256_fmadd_pd(x5, sineTail, sineHead);

    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d x6 = _mm256_mul_pd(x2, x4);
    const __m256d cosineLow = _mm256_fmadd_pd(x2, withSign(cosineSign, kC1), withSign(cosineSign, kC0));
    const __m256d cosineTail = _mm256_fmadd_pd(x2, withSign(cosineSign, kC4), withSign(cosineSign, kC3));
    const __m256d cosineHead = _mm256_fmadd_pd(x4, withSign(cosineSign, kC2), cosineLow);
    const __m256d cosine = _mm256_fmadd_pd(x6, cosineTail, cosineHead);

    return _mm256_cvtpd_ps(_mm256_blendv_pd(sine, cosine, odd));
}

// GCC 12's AVX-512 intrinsics start from an undefined register, which
// -Wmaybe-uninitialized takes for a read of an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) inline __m512d flip(__m512d v, __m512i sign) {
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(v), sign));
}
__attribute__((target("avx512f"))) inline __m512d flip(__m512i sign, double c) {
    return flip(_mm512_set1_pd(c), sign);
}

// The same steps, eight samples to a vector.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m256 eightSines(__m256 y) {
    const __m512d x = _mm512_cvtps_pd(y);
    const __m256i truncated = _mm512_cvttpd_epi32(_mm512_mul_pd(x, _mm512_set1_pd(kQuadrantScale)));
    const __m256i n = _mm256_srai_epi32(_mm256_add_epi32(truncated, _mm256_set1_epi32(0x800000)), 24);
    const __m512d reduced = _mm512_fnmadd_pd(_mm512_cvtepi32_pd(n), _mm512_set1_pd(kHalfPi), x);
    const __m512d x2 = _mm512_mul_pd(reduced, reduced);

    const __m512i wide = _mm512_cvtepi32_epi64(n);
    const __m512i sineSign = _mm512_slli_epi64(
        _mm512_and_si512(_mm512_add_epi64(wide, _mm512_set1_epi64(1)), _mm512_set1_epi64(2)), 62);
    const __m512i cosineSign = _mm512_slli_epi64(_mm512_srli_epi64(wide, 1), 63);
    const __mmask8 odd = _mm512_test_epi64_mask(wide, _mm512_set1_epi64(1));

    const __m512d xs = flip(reduced, sineSign);
    const __m512d x3 = _mm512_mul_pd(x2, xs);
    const __m512d x5 = _mm512_mul_pd(x2, x3);
    const __m512d sineTail = _mm512_fmadd_pd(x2, _mm512_set1_pd(kS3), _mm512_set1_pd(kS2));
    const __m512d sineHead = _mm512_fmadd_pd(x3, _mm512_set1_pd(kS1), xs);
    const __m512d sine = _mm512_fmadd_pd(x5, sineTail, sineHead);

    const __m512d x4 = _mm512_mul_pd(x2, x2);
    const __m512d x6 = _mm512_mul_pd(x2, x4);
    const __m512d cosineLow = _mm512_fmadd_pd(x2, flip(cosineSign, kC1), flip(cosineSign, kC0));
    const __m512d cosineTail = _mm512_fmadd_pd(x2, flip(cosineSign, kC4), flip(cosineSign, kC3));
    const __m512d cosineHead = _mm512_fmadd_pd(x4, flip(cosineSign, kC2), cosineLow);
    const __m512d cosine = _mm512_fmadd_pd(x6, cosineTail, cosineHead);

    return _mm512_cvtpd_ps(_mm512_mask_blend_pd(odd, sine, cosine));
}

__attribute__((target("avx512f,avx2,fma"))) void sineWidest(float* values, int32_t n) {
    const __m256i tinyAbove = _mm256_set1_epi32(kTinyTop + 1);
    const __m256i reducedTop = _mm256_set1_epi32(kReducedTop);
    const __m256i topMask = _mm256_set1_epi32(0x7ff);
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 y = _mm256_loadu_ps(values + j);
        const __m256i top = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(y), 20), topMask);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(top, reducedTop)) != 0) {
            sineLibrary(values + j, 8);
            continue;
        }
        const __m256 keep = _mm256_castsi256_ps(_mm256_cmpgt_epi32(tinyAbove, top));
        _mm256_storeu_ps(values + j, _mm256_blendv_ps(eightSines(y), y, keep));
    }
    sineLibrary(values + j, n - j);
}
#pragma GCC diagnostic pop

__attribute__((target("avx2,fma"))) void sineWide(float* values, int32_t n) {
    const __m128i tiny = _mm_set1_epi32(kTinyTop);
    const __m128i reducedTop = _mm_set1_epi32(kReducedTop);
    const __m128i topMask = _mm_set1_epi32(0x7ff);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 y = _mm_loadu_ps(values + j);
        const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(y), 20), topMask);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(top, reducedTop)) != 0) {
            sineLibrary(values + j, 4);
            continue;
        }
        const __m128 keep = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_add_epi32(tiny, _mm_set1_epi32(1)), top));
        _mm_storeu_ps(values + j, _mm_blendv_ps(fourSines(y), y, keep));
    }
    sineLibrary(values + j, n - j);
}

struct KernelChoice {
    bool wide = false, widest = false;
};

KernelChoice chooseKernels() {
    __builtin_cpu_init();  // may run before the constructors that would do it
    const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return {wide, wide && __builtin_cpu_supports("avx512f")};
}
#else
struct KernelChoice {
    bool wide = false, widest = false;
};
KernelChoice chooseKernels() { return {}; }
#endif

// Chosen once at load time, before any block can run.
const KernelChoice kKernels = chooseKernels();

}  // namespace

SineKernel bestSineKernel() {
    if (kKernels.widest) return SineKernel::kWidest;
    return kKernels.wide ? SineKernel::kWide : SineKernel::kLibrary;
}

bool sineKernelAvailable(SineKernel kernel) {
    switch (kernel) {
        case SineKernel::kLibrary: return true;
        case SineKernel::kWide: return kKernels.wide;
        case SineKernel::kWidest: return kKernels.widest;
    }
    return false;
}

const char* sineKernelName(SineKernel kernel) {
    switch (kernel) {
        case SineKernel::kLibrary: return "library (1 lane)";
        case SineKernel::kWide: return "AVX2+FMA (4 lanes)";
        case SineKernel::kWidest: return "AVX-512 (8 lanes)";
    }
    return "unknown";
}

void sineInPlace(float* values, int32_t n, SineKernel kernel) {
    if (!sineKernelAvailable(kernel)) kernel = SineKernel::kLibrary;
#if SCOPELAB_SINE_VECTOR
    if (kernel == SineKernel::kWidest) {
        sineWidest(values, n);
        return;
    }
    if (kernel == SineKernel::kWide) {
        sineWide(values, n);
        return;
    }
#endif
    sineLibrary(values, n);
}

}  // namespace scopelab
