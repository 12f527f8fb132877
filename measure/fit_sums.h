#pragma once
// The precise detector's per-sample sums in vector form, in double
// precision: the fundamental's (the returning input against the two tones
// and a constant, and the tones' ellipse) and the harmonic fit's normal
// equations.
//
// The samples of a run go to eight lanes in turn, sample `from` + j to lane
// j mod 8; each lane keeps its own sums in sample order, and the lanes are
// added in one fixed order at the end of the run. The vectors are of eight
// doubles on every processor (the compiler splits them where the registers
// are narrower), so the versions built for x86-64-v3 and x86-64-v4, chosen at
// load time where the processor has them, give the same bits as the baseline
// one.
//
// Thread safety: pure functions over their arguments; the detector calls
// them on the audio thread (they allocate nothing).

#include <cstdint>

namespace scopelab::fit_sums {

// The samples [from, to) of one block: c = in-phase tone, d = quadrature
// tone, v = returning input.
struct Samples {
    const float* inPhase = nullptr;
    const float* quadrature = nullptr;
    const float* returning = nullptr;
    int64_t from = 0, to = 0;
};

// The fundamental's sums: sums[0 .. 9] = n, cc, dd, cd, c, d, vc, vd, v, vv;
// with `ellipse`, sums[10 .. 14] = x, xx, y, xy, yy for x = 2cd, y = cc + dd.
// Each is added to what `sums` holds.
constexpr int32_t kToneSums = 10, kEllipseSums = 15;
void toneSums(const Samples& s, bool ellipse, double* sums);

// The sum of d[j] * (c[j - 1] - c[j + 1]): which way the tones turn (the
// caller keeps j - 1 and j + 1 inside the block; `returning` is not read).
double turnSum(const Samples& s);

// The harmonic fit's basis, for each sample: function 0 is 1, functions
// 2k - 1 and 2k (k = 1 .. highest) are T_k(c) and d U_(k-1)(c) (Chebyshev
// polynomials). Of these the fit takes `terms`, g_i = function index[i], in
// ascending order of functions, the highest harmonic's among them.
constexpr int32_t kMostTerms = 19;
struct HarmonicBasis {
    int32_t highest = 1;
    int32_t terms = 3;
    const int32_t* index = nullptr;
};

// The sums the harmonic fit's normal equations are made of: gram[i][k] of
// g_i g_k (k >= i), rg[i] of v g_i and rr of v v.
struct HarmonicTotals {
    double (*gram)[kMostTerms] = nullptr;
    double* rg = nullptr;
    double* rr = nullptr;
};

// The lanes' sums and the basis of a stretch of samples while the harmonic
// sums run (allocated once by the caller, off the audio thread).
constexpr int32_t kLanes = 8;
struct alignas(64) HarmonicScratch {
    static constexpr int32_t kChunks = 16;  // vectors of samples whose basis is held at once
    // The terms and the returning input, rounded up to tiles of four.
    static constexpr int32_t kRows = (kMostTerms + 1 + 3) / 4 * 4;
    alignas(64) double lanes[kRows][kRows][kLanes];
    alignas(64) double basis[kChunks][kRows][kLanes];
};

// The harmonic sums over `s`, added to `totals`.
void harmonicSums(const Samples& s, const HarmonicBasis& basis, const HarmonicTotals& totals,
                  HarmonicScratch& scratch);

// The versions of the sums, for tests and benchmarks (the functions above
// take the one chosen at load time). A version the processor lacks runs the
// baseline one.
enum class SumsKernel { kBaseline, kWide, kWidest };
inline constexpr SumsKernel kSumsKernels[] = {SumsKernel::kBaseline, SumsKernel::kWide, SumsKernel::kWidest};
SumsKernel bestSumsKernel();
bool sumsKernelAvailable(SumsKernel kernel);
void harmonicSumsWith(SumsKernel kernel, const Samples& s, const HarmonicBasis& basis, const HarmonicTotals& totals,
                      HarmonicScratch& scratch);
void toneSumsWith(SumsKernel kernel, const Samples& s, bool ellipse, double* sums);
double turnSumWith(SumsKernel kernel, const Samples& s);

}  // namespace scopelab::fit_sums
