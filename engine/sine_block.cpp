#include "engine/sine_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if SCOPELAB_SINE_VECTOR_FORM
#include <immintrin.h>
#endif

namespace scopelab {
namespace {

int32_t sineLibrary(float* values, int32_t n) {
    for (int32_t j = 0; j < n; ++j) values[j] = std::sin(values[j]);
    return n;
}

struct KernelChoice {
    bool wide = false, widest = false;
};

#if SCOPELAB_SINE_VECTOR_FORM
KernelChoice chooseKernels() {
    __builtin_cpu_init();  // may run before the constructors that would do it
    return {__builtin_cpu_supports("x86-64-v3") != 0, __builtin_cpu_supports("x86-64-v4") != 0};
}
#else
KernelChoice chooseKernels() { return {}; }
#endif

// Chosen once at load time, before any block can run.
const KernelChoice kKernels = chooseKernels();

#if SCOPELAB_SINE_VECTOR_FORM
// The vector form, in double precision on each float x:
//
// 1. Reduction by pi/2: k = x * 2/pi rounded to the nearest integer (by
//    adding and taking away 1.5 * 2^52, which leaves k's low bits in the
//    sum's), r = x - k * P1 - k * P2 with P1 the double nearest pi/2 and P2
//    the double nearest pi/2 - P1 (the two sum to pi/2 within 1.5e-33). Both
//    steps are fused multiply-adds. The first is exact: x (a float of at
//    least pi/4 when k is not 0) and k * P1 are multiples of 2^-52 and their
//    difference is below 1, so it has at most 52 significant bits. The
//    second rounds once, 2^-53 of r. For |x| < 2^20 the floats' residues
//    |r| are at least 4.1e-9 (found by running all of them), so the error
//    k * 1.5e-33 of the constants stays below 2^-61 of r.
// 2. sin(r) = r + r^3 S(r^2) or cos(r) = 1 - r^2/2 + r^4 C(r^2) as k is even
//    or odd, negated when k mod 4 is 2 or 3. S and C are minimax fits of
//    degree 5 in r^2 on |r| <= 0.7854 to the relative error of sin and cos,
//    made by an exchange (Remez) iteration in 50-digit arithmetic
//    (scripts/fit-sine-polynomials.py, which prints these constants): the fits
//    are within 3.7e-18 and 5.6e-20 relative, so the double result is within
//    a few units of its last place of the true sine.
// 3. The double result is rounded to float. Where it lies closer to the
//    middle between two floats than the margin (kSineMarginUnits where k is
//    even, kCosineMarginUnits where it is odd, in 2^-29 of the float's last
//    place: the double's 29 bits below the float's), the library's own
//    result may round the other way, and that lane is taken from the library.
//    So are the zeros and denormals, the arguments of 2^20 and more, the
//    infinities and NaNs, and the samples after the last whole vector.
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPiOver2Hi = 0x1.921fb54442d18p+0;
constexpr double kPiOver2Lo = 0x1.1a62633145c07p-54;
constexpr double kRoundingShift = 0x1.8p+52;
constexpr double kSin[] = {-0x1.5555555555548p-3, 0x1.111111110f7d0p-7,  -0x1.a01a019bfdeb2p-13,
                           0x1.71de3567cfff0p-19, -0x1.ae5e5a8ee58adp-26, 0x1.5d8fd0e452f13p-33};
constexpr double kCos[] = {0x1.555555555554bp-5,  -0x1.6c16c16c14f91p-10, 0x1.a01a019c844aep-16,
                           -0x1.27e4f7eac16fap-22, 0x1.1ee9d7b2976fep-29, -0x1.8fa498d08079ep-37};
// The float bit patterns the vector form takes: |x| from the smallest normal
// float up to, not including, 2^20.
constexpr uint32_t kSmallestNormal = 0x00800000u;
constexpr uint32_t kReducedBound = 0x49800000u;  // 2^20
// The double's bits below a float's last place, and the middle between two
// floats in them.
constexpr int64_t kBelowFloat = (int64_t{1} << 29) - 1;
constexpr int64_t kMiddle = int64_t{1} << 28;

// Four lanes (AVX2 and FMA). The double results of the floats at `in`, and
// in `uncertain` the lanes that go to the library.
__attribute__((target("arch=x86-64-v3"), always_inline)) inline __m256d sineFour(const float* in, int* uncertain) {
    const __m128 xf = _mm_loadu_ps(in);
    // |x| - smallest normal, unsigned, below the span of the vector form's
    // range (the compare is signed, so both sides are offset by 2^31).
    const __m128i offset = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(xf), _mm_set1_epi32(0x7fffffff));
    const __m128i fromNormal = _mm_xor_si128(_mm_sub_epi32(magnitude, _mm_set1_epi32(kSmallestNormal)), offset);
    const __m128i inRange = _mm_cmpgt_epi32(
        _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(kReducedBound - kSmallestNormal)), offset), fromNormal);

    const __m256d x = _mm256_cvtps_pd(xf);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)), _mm256_set1_pd(kRoundingShift));
    const __m256d k = _mm256_sub_pd(shifted, _mm256_set1_pd(kRoundingShift));
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kPiOver2Hi), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kPiOver2Lo), r);
    const __m256d z = _mm256_mul_pd(r, r);

    __m256d s = _mm256_set1_pd(kSin[5]);
    __m256d c = _mm256_set1_pd(kCos[5]);
    for (int i = 4; i >= 0; --i) {
        s = _mm256_fmadd_pd(s, z, _mm256_set1_pd(kSin[i]));
        c = _mm256_fmadd_pd(c, z, _mm256_set1_pd(kCos[i]));
    }
    const __m256d sine = _mm256_fmadd_pd(_mm256_mul_pd(r, z), s, r);
    const __m256d cosine =
        _mm256_fmadd_pd(_mm256_mul_pd(z, z), c, _mm256_fmadd_pd(z, _mm256_set1_pd(-0.5), _mm256_set1_pd(1.0)));

    // k's bit 0 chooses the cosine (moved to the sign bit, which the blend
    // reads), bit 1 negates.
    const __m256i kBits = _mm256_castpd_si256(shifted);
    const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(kBits, 63));
    const __m256i negate = _mm256_slli_epi64(_mm256_srli_epi64(kBits, 1), 63);
    const __m256d y = _mm256_castsi256_pd(
        _mm256_xor_si256(_mm256_castpd_si256(_mm256_blendv_pd(sine, cosine, odd)), negate));

    // The bits below the float's last place, rotated so that the margin
    // around the middle starts at 0.
    const __m256i margin = _mm256_castpd_si256(_mm256_blendv_pd(
        _mm256_castsi256_pd(_mm256_set1_epi64x(kSineMarginUnits)),
        _mm256_castsi256_pd(_mm256_set1_epi64x(kCosineMarginUnits)), odd));
    const __m256i belowFloat = _mm256_and_si256(
        _mm256_add_epi64(_mm256_castpd_si256(y), _mm256_add_epi64(margin, _mm256_set1_epi64x(kMiddle))),
        _mm256_set1_epi64x(kBelowFloat));
    const __m256i nearMiddle = _mm256_cmpgt_epi64(_mm256_add_epi64(margin, margin), belowFloat);
    *uncertain = _mm256_movemask_pd(_mm256_castsi256_pd(nearMiddle)) | (~_mm_movemask_ps(_mm_castsi128_ps(inRange)) & 0xF);
    return y;
}

// A block goes through in spans: the arguments copied aside, the vector
// pass writing every whole vector's results and listing the lanes to take
// from the library (without a branch: a vector's uncertain lanes packed to
// the front and stored, the count advanced by their number), then the library
// for the listed lanes and the tail.
constexpr int32_t kSpan = 256;

// For each mask of four lanes, the set lanes in order (the rest 0).
alignas(16) constexpr int32_t kPackedLanes[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
    {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3},
};

__attribute__((target("arch=x86-64-v3"))) int32_t sineWide(float* values, int32_t n) {
    int32_t library = 0;
    for (int32_t start = 0; start < n; start += kSpan) {
        const int32_t m = std::min(kSpan, n - start);
        float x[kSpan];
        int32_t listed[kSpan];
        std::memcpy(x, values + start, sizeof(float) * static_cast<size_t>(m));
        int32_t count = 0, j = 0;
        for (; j + 4 <= m; j += 4) {
            int uncertain;
            _mm_storeu_ps(values + start + j, _mm256_cvtpd_ps(sineFour(x + j, &uncertain)));
            // The uncertain lanes' indices packed to the front, all four
            // stored (the list has room: count <= j).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(listed + count),
                             _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(kPackedLanes[uncertain])),
                                           _mm_set1_epi32(j)));
            count += std::popcount(static_cast<unsigned>(uncertain));
        }
        for (; j < m; ++j) listed[count++] = j;
        for (int32_t i = 0; i < count; ++i) values[start + listed[i]] = std::sin(x[listed[i]]);
        library += count;
    }
    return library;
}

__attribute__((target("arch=x86-64-v3"))) void sineBeforeRoundingWide(const float* in, double* out, int32_t n) {
    for (int32_t j = 0; j + 4 <= n; j += 4) {
        int uncertain;
        _mm256_storeu_pd(out + j, sineFour(in + j, &uncertain));
    }
}

// Eight lanes (AVX-512), the same steps. The conversions and shifts are
// the zero-masking forms over all lanes (the same instructions; the plain
// forms' undefined inputs draw a false warning from the compiler).
constexpr __mmask8 kAll = 0xFF;

__attribute__((target("arch=x86-64-v4"), always_inline)) inline __m512d sineEight(const float* in,
                                                                                  __mmask8* uncertain) {
    const __m256 xf = _mm256_loadu_ps(in);
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(xf), _mm256_set1_epi32(0x7fffffff));
    const __mmask8 inRange =
        _mm256_cmplt_epu32_mask(_mm256_sub_epi32(magnitude, _mm256_set1_epi32(kSmallestNormal)),
                                _mm256_set1_epi32(static_cast<int32_t>(kReducedBound - kSmallestNormal)));

    const __m512d x = _mm512_maskz_cvtps_pd(kAll, xf);
    const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kTwoOverPi)), _mm512_set1_pd(kRoundingShift));
    const __m512d k = _mm512_sub_pd(shifted, _mm512_set1_pd(kRoundingShift));
    __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kPiOver2Hi), x);
    r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kPiOver2Lo), r);
    const __m512d z = _mm512_mul_pd(r, r);

    __m512d s = _mm512_set1_pd(kSin[5]);
    __m512d c = _mm512_set1_pd(kCos[5]);
    for (int i = 4; i >= 0; --i) {
        s = _mm512_fmadd_pd(s, z, _mm512_set1_pd(kSin[i]));
        c = _mm512_fmadd_pd(c, z, _mm512_set1_pd(kCos[i]));
    }
    const __m512d sine = _mm512_fmadd_pd(_mm512_mul_pd(r, z), s, r);
    const __m512d cosine =
        _mm512_fmadd_pd(_mm512_mul_pd(z, z), c, _mm512_fmadd_pd(z, _mm512_set1_pd(-0.5), _mm512_set1_pd(1.0)));

    const __m512i kBits = _mm512_castpd_si512(shifted);
    const __mmask8 odd = _mm512_test_epi64_mask(kBits, _mm512_set1_epi64(1));
    const __m512i negate = _mm512_maskz_slli_epi64(kAll, _mm512_maskz_srli_epi64(kAll, kBits, 1), 63);
    const __m512d y = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(_mm512_mask_blend_pd(odd, sine, cosine)), negate));

    const __m512i margin =
        _mm512_mask_blend_epi64(odd, _mm512_set1_epi64(kSineMarginUnits), _mm512_set1_epi64(kCosineMarginUnits));
    const __m512i belowFloat = _mm512_and_si512(
        _mm512_add_epi64(_mm512_castpd_si512(y), _mm512_add_epi64(margin, _mm512_set1_epi64(kMiddle))),
        _mm512_set1_epi64(kBelowFloat));
    const __mmask8 nearMiddle = _mm512_cmplt_epi64_mask(belowFloat, _mm512_add_epi64(margin, margin));
    *uncertain = static_cast<__mmask8>(nearMiddle | static_cast<__mmask8>(~inRange));
    return y;
}

__attribute__((target("arch=x86-64-v4"))) int32_t sineWidest(float* values, int32_t n) {
    int32_t library = 0;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t start = 0; start < n; start += kSpan) {
        const int32_t m = std::min(kSpan, n - start);
        float x[kSpan];
        int32_t listed[kSpan];
        std::memcpy(x, values + start, sizeof(float) * static_cast<size_t>(m));
        int32_t count = 0, j = 0;
        for (; j + 8 <= m; j += 8) {
            __mmask8 uncertain;
            _mm256_storeu_ps(values + start + j, _mm512_maskz_cvtpd_ps(kAll, sineEight(x + j, &uncertain)));
            // The uncertain lanes' indices packed to the front, all eight
            // stored (the list has room: count <= j).
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(listed + count),
                                _mm256_maskz_compress_epi32(uncertain, _mm256_add_epi32(lanes, _mm256_set1_epi32(j))));
            count += std::popcount(static_cast<unsigned>(uncertain));
        }
        for (; j < m; ++j) listed[count++] = j;
        for (int32_t i = 0; i < count; ++i) values[start + listed[i]] = std::sin(x[listed[i]]);
        library += count;
    }
    return library;
}

__attribute__((target("arch=x86-64-v4"))) void sineBeforeRoundingWidest(const float* in, double* out, int32_t n) {
    for (int32_t j = 0; j + 8 <= n; j += 8) {
        __mmask8 uncertain;
        _mm512_storeu_pd(out + j, sineEight(in + j, &uncertain));
    }
}
#endif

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

int32_t sineInPlace(float* values, int32_t n, SineKernel kernel) {
    if (!sineKernelAvailable(kernel)) kernel = SineKernel::kLibrary;
#if SCOPELAB_SINE_VECTOR_FORM
    if (kernel == SineKernel::kWidest) return sineWidest(values, n);
    if (kernel == SineKernel::kWide) return sineWide(values, n);
#endif
    return sineLibrary(values, n);
}

bool sineBeforeRounding(const float* in, double* out, int32_t n, SineKernel kernel) {
    if (kernel == SineKernel::kLibrary || !sineKernelAvailable(kernel)) return false;
#if SCOPELAB_SINE_VECTOR_FORM
    if (kernel == SineKernel::kWidest) {
        sineBeforeRoundingWidest(in, out, n);
    } else {
        sineBeforeRoundingWide(in, out, n);
    }
    return true;
#else
    (void)in;
    (void)out;
    (void)n;
    return false;
#endif
}

}  // namespace scopelab
