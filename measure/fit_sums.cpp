#include "measure/fit_sums.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// The helpers below take and return vectors; they are always inlined, so no
// vector crosses a call whose ABI differs between the versions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace scopelab::fit_sums {
namespace {

// Eight lanes of doubles in vectors of the processor's width: one vector of
// eight (AVX-512), two of four (AVX) or four of two (SSE). Each lane's
// arithmetic is the same IEEE operation in every form.
template <class V>
struct Lanes {
    static constexpr int32_t kWidth = static_cast<int32_t>(sizeof(V) / sizeof(double));
    static constexpr int32_t kParts = kLanes / kWidth;
    V part[kParts];

    double lane(int32_t i) const { return part[i / kWidth][i % kWidth]; }
};

template <class V>
__attribute__((always_inline)) inline Lanes<V> operator+(const Lanes<V>& a, const Lanes<V>& b) {
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) r.part[k] = a.part[k] + b.part[k];
    return r;
}
template <class V>
__attribute__((always_inline)) inline Lanes<V> operator-(const Lanes<V>& a, const Lanes<V>& b) {
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) r.part[k] = a.part[k] - b.part[k];
    return r;
}
template <class V>
__attribute__((always_inline)) inline Lanes<V> operator*(const Lanes<V>& a, const Lanes<V>& b) {
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) r.part[k] = a.part[k] * b.part[k];
    return r;
}
template <class V>
__attribute__((always_inline)) inline Lanes<V> operator*(double a, const Lanes<V>& b) {
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) r.part[k] = a * b.part[k];
    return r;
}
template <class V>
__attribute__((always_inline)) inline Lanes<V>& operator+=(Lanes<V>& a, const Lanes<V>& b) {
    a = a + b;
    return a;
}

template <class V>
__attribute__((always_inline)) inline Lanes<V> zero() {
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) r.part[k] = V{};
    return r;
}

// Eight samples from p, as doubles.
template <class V>
__attribute__((always_inline)) inline Lanes<V> load(const float* p) {
    typedef float Floats __attribute__((vector_size(sizeof(V) / 2)));
    Lanes<V> r;
    for (int32_t k = 0; k < Lanes<V>::kParts; ++k) {
        Floats f;
        std::memcpy(&f, p + k * Lanes<V>::kWidth, sizeof f);
        r.part[k] = __builtin_convertvector(f, V);
    }
    return r;
}

// `count` (1 .. 8) samples from p, the lanes past them 0.
template <class V>
__attribute__((always_inline)) inline Lanes<V> load(const float* p, int64_t count) {
    float f[kLanes] = {};
    std::memcpy(f, p, sizeof(float) * static_cast<size_t>(count));
    return load<V>(f);
}

// Runs step(j, count) over [from, to) in steps of eight samples, the last
// step of 1 to 8 (count is kLanes, a constant, in every step but that one).
using Whole = std::integral_constant<int64_t, kLanes>;
template <class Step>
__attribute__((always_inline)) inline void forLanes(int64_t from, int64_t to, Step step) {
    int64_t j = from;
    for (; j + kLanes <= to; j += kLanes) step(j, Whole{});
    if (j < to) step(j, to - j);
}

// Eight samples from p, or `count` of them.
template <class V, class Count>
__attribute__((always_inline)) inline Lanes<V> loadSome(const float* p, Count count) {
    if constexpr (std::is_same_v<Count, Whole>) {
        return load<V>(p);
    } else {
        return load<V>(p, count);
    }
}

// 1 in the first `count` lanes, 0 in the rest.
template <class V, class Count>
__attribute__((always_inline)) inline Lanes<V> firstLanes(Count count) {
    double v[kLanes] = {};
    for (int64_t k = 0; k < count; ++k) v[k] = 1;
    Lanes<V> r;
    std::memcpy(&r, v, sizeof r);
    return r;
}

// The lanes' sum, always in this order.
template <class V>
__attribute__((always_inline)) inline double laneSum(const Lanes<V>& v) {
    return ((v.lane(0) + v.lane(1)) + (v.lane(2) + v.lane(3))) + ((v.lane(4) + v.lane(5)) + (v.lane(6) + v.lane(7)));
}

template <class V>
__attribute__((always_inline)) inline Lanes<V> loadLanes(const double* p) {
    Lanes<V> v;
    std::memcpy(&v, __builtin_assume_aligned(p, 64), sizeof v);
    return v;
}
template <class V>
__attribute__((always_inline)) inline void storeLanes(double* p, const Lanes<V>& v) {
    std::memcpy(__builtin_assume_aligned(p, 64), &v, sizeof v);
}

template <class V, bool Ellipse>
__attribute__((always_inline)) inline void toneSumsOf(const Samples& s, double* sums) {
    constexpr int32_t kSums = Ellipse ? kEllipseSums : kToneSums;
    Lanes<V> acc[kSums];
    for (int32_t k = 0; k < kSums; ++k) acc[k] = zero<V>();
    forLanes(s.from, s.to, [&](int64_t j, auto count) {
        const Lanes<V> c = loadSome<V>(s.inPhase + j, count), d = loadSome<V>(s.quadrature + j, count);
        const Lanes<V> v = loadSome<V>(s.returning + j, count);
        acc[0] += firstLanes<V>(count);
        acc[1] += c * c, acc[2] += d * d, acc[3] += c * d, acc[4] += c, acc[5] += d;
        acc[6] += v * c, acc[7] += v * d, acc[8] += v, acc[9] += v * v;
        if constexpr (Ellipse) {
            const Lanes<V> x = 2.0 * c * d, y = c * c + d * d;
            acc[10] += x, acc[11] += x * x, acc[12] += y, acc[13] += x * y, acc[14] += y * y;
        }
    });
    for (int32_t k = 0; k < kSums; ++k) sums[k] += laneSum(acc[k]);
}

template <class V>
__attribute__((always_inline)) inline double turnSumOf(const Samples& s) {
    Lanes<V> acc = zero<V>();
    forLanes(s.from, s.to, [&](int64_t j, auto count) {
        acc += loadSome<V>(s.quadrature + j, count) *
               (loadSome<V>(s.inPhase + j - 1, count) - loadSome<V>(s.inPhase + j + 1, count));
    });
    return laneSum(acc);
}

// Every function of the basis up to the highest harmonic, over the samples
// [j, end) (at most kChunks vectors of them), into scratch.basis: function f
// in row f, the returning input in row 2 highest + 1, the rows after it up to
// `rows` 0.
template <class V>
__attribute__((always_inline)) inline void basisOf(const Samples& s, int64_t j, int64_t end, int32_t highest,
                                                   int32_t rows, HarmonicScratch& scratch) {
    const int64_t first = j;
    forLanes(j, end, [&](int64_t at, auto count) {
        const Lanes<V> c = loadSome<V>(s.inPhase + at, count), d = loadSome<V>(s.quadrature + at, count);
        const Lanes<V> v = loadSome<V>(s.returning + at, count);
        const Lanes<V> valid = firstLanes<V>(count);
        double(*row)[kLanes] = scratch.basis[(at - first) / kLanes];
        // The lanes past the samples are 0 in every function (c and d are 0
        // there, and the polynomials' constants start from `valid`).
        storeLanes(row[0], valid);
        Lanes<V> t0 = valid, t1 = c;         // T_{k-1}, T_k
        Lanes<V> u0 = zero<V>(), u1 = valid;  // U_{k-2}, U_{k-1}
        for (int32_t k = 1; k <= highest; ++k) {
            storeLanes(row[2 * k - 1], t1);
            storeLanes(row[2 * k], d * u1);
            const Lanes<V> t2 = 2.0 * c * t1 - t0;
            const Lanes<V> u2 = 2.0 * c * u1 - u0;
            t0 = t1, t1 = t2, u0 = u1, u1 = u2;
        }
        storeLanes(row[2 * highest + 1], v);
        for (int32_t i = 2 * highest + 2; i < rows; ++i) storeLanes(row[i], zero<V>());
    });
}

// The products of the rows Tile a .. Tile a + Tile - 1 with the rows
// Tile b .. Tile b + Tile - 1 over the chunks held, added to their lanes'
// sums. The tile's size changes only which sums run together (what fits the
// vector registers), never the order of any sum's terms.
template <class V, int32_t Tile>
__attribute__((always_inline)) inline void tileSums(int32_t a, int32_t b, int32_t chunks, HarmonicScratch& scratch) {
    Lanes<V> acc[Tile][Tile];
#pragma GCC unroll 4
    for (int32_t p = 0; p < Tile; ++p) {
#pragma GCC unroll 4
        for (int32_t q = 0; q < Tile; ++q) acc[p][q] = loadLanes<V>(scratch.lanes[Tile * a + p][Tile * b + q]);
    }
    for (int32_t n = 0; n < chunks; ++n) {
        Lanes<V> g[Tile], h[Tile];
#pragma GCC unroll 4
        for (int32_t p = 0; p < Tile; ++p) g[p] = loadLanes<V>(scratch.basis[n][Tile * a + p]);
#pragma GCC unroll 4
        for (int32_t q = 0; q < Tile; ++q) h[q] = loadLanes<V>(scratch.basis[n][Tile * b + q]);
#pragma GCC unroll 4
        for (int32_t p = 0; p < Tile; ++p) {
#pragma GCC unroll 4
            for (int32_t q = 0; q < Tile; ++q) acc[p][q] = acc[p][q] + g[p] * h[q];
        }
    }
#pragma GCC unroll 4
    for (int32_t p = 0; p < Tile; ++p) {
#pragma GCC unroll 4
        for (int32_t q = 0; q < Tile; ++q) storeLanes(scratch.lanes[Tile * a + p][Tile * b + q], acc[p][q]);
    }
}

// The sums of every function up to the highest harmonic against every other
// (a harmonic left out of the fit costs its share and is not read), then the
// fit's terms taken from them. Tile: what fits the vector registers, 4 with
// thirty-two of eight doubles (AVX-512), 2 with sixteen of four (AVX), 1 with
// sixteen of two (SSE).
template <class V, int32_t Tile>
__attribute__((always_inline)) inline void harmonicSumsOf(const Samples& s, const HarmonicBasis& basis,
                                                          const HarmonicTotals& totals, HarmonicScratch& scratch) {
    const int32_t returning = 2 * basis.highest + 1;  // the row of the returning input
    const int32_t rows = (returning + 1 + 3) / 4 * 4;
    const int32_t tiles = rows / Tile;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t k = i / Tile * Tile; k < rows; ++k) storeLanes(scratch.lanes[i][k], zero<V>());
    }
    constexpr int64_t kStretch = HarmonicScratch::kChunks * kLanes;
    for (int64_t j = s.from; j < s.to; j += kStretch) {
        const int64_t end = std::min(s.to, j + kStretch);
        const int32_t chunks = static_cast<int32_t>((end - j + kLanes - 1) / kLanes);
        basisOf<V>(s, j, end, basis.highest, rows, scratch);
        for (int32_t a = 0; a < tiles; ++a) {
            for (int32_t b = a; b < tiles; ++b) tileSums<V, Tile>(a, b, chunks, scratch);
        }
    }
    const int32_t* index = basis.index;
    for (int32_t i = 0; i < basis.terms; ++i) {
        for (int32_t k = i; k < basis.terms; ++k) {
            totals.gram[i][k] += laneSum(loadLanes<V>(scratch.lanes[index[i]][index[k]]));
        }
        totals.rg[i] += laneSum(loadLanes<V>(scratch.lanes[index[i]][returning]));
    }
    *totals.rr += laneSum(loadLanes<V>(scratch.lanes[returning][returning]));
}

template <class V>
__attribute__((always_inline)) inline void toneSumsAny(const Samples& s, bool ellipse, double* sums) {
    if (ellipse) {
        toneSumsOf<V, true>(s, sums);
    } else {
        toneSumsOf<V, false>(s, sums);
    }
}

// One version of each for the baseline, x86-64-v3 and x86-64-v4 processors.
typedef double Doubles2 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef double Doubles8 __attribute__((vector_size(64)));

void harmonicBaseline(const Samples& s, const HarmonicBasis& b, const HarmonicTotals& t, HarmonicScratch& w) {
    harmonicSumsOf<Doubles2, 1>(s, b, t, w);
}
void toneBaseline(const Samples& s, bool ellipse, double* sums) { toneSumsAny<Doubles2>(s, ellipse, sums); }
double turnBaseline(const Samples& s) { return turnSumOf<Doubles2>(s); }

struct Choice {
    bool wide = false, widest = false;
};

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCOPELAB_SUMS_WIDER 1
__attribute__((target("arch=x86-64-v3"))) void harmonicWide(const Samples& s, const HarmonicBasis& b,
                                                            const HarmonicTotals& t, HarmonicScratch& w) {
    harmonicSumsOf<Doubles4, 2>(s, b, t, w);
}
__attribute__((target("arch=x86-64-v3"))) void toneWide(const Samples& s, bool ellipse, double* sums) {
    toneSumsAny<Doubles4>(s, ellipse, sums);
}
__attribute__((target("arch=x86-64-v3"))) double turnWide(const Samples& s) { return turnSumOf<Doubles4>(s); }
__attribute__((target("arch=x86-64-v4"))) void harmonicWidest(const Samples& s, const HarmonicBasis& b,
                                                              const HarmonicTotals& t, HarmonicScratch& w) {
    harmonicSumsOf<Doubles8, 4>(s, b, t, w);
}
__attribute__((target("arch=x86-64-v4"))) void toneWidest(const Samples& s, bool ellipse, double* sums) {
    toneSumsAny<Doubles8>(s, ellipse, sums);
}
__attribute__((target("arch=x86-64-v4"))) double turnWidest(const Samples& s) { return turnSumOf<Doubles8>(s); }

Choice choose() {
    __builtin_cpu_init();  // may run before the constructors that would do it
    return {__builtin_cpu_supports("x86-64-v3") != 0, __builtin_cpu_supports("x86-64-v4") != 0};
}
#else
#define SCOPELAB_SUMS_WIDER 0
Choice choose() { return {}; }
#endif

// Chosen once at load time, before any block can run.
const Choice kChoice = choose();

SumsKernel runnable(SumsKernel kernel) {
    return sumsKernelAvailable(kernel) ? kernel : SumsKernel::kBaseline;
}

}  // namespace

SumsKernel bestSumsKernel() {
    if (kChoice.widest) return SumsKernel::kWidest;
    return kChoice.wide ? SumsKernel::kWide : SumsKernel::kBaseline;
}

bool sumsKernelAvailable(SumsKernel kernel) {
    switch (kernel) {
        case SumsKernel::kBaseline: return true;
        case SumsKernel::kWide: return kChoice.wide;
        case SumsKernel::kWidest: return kChoice.widest;
    }
    return false;
}

void harmonicSumsWith(SumsKernel kernel, const Samples& s, const HarmonicBasis& basis, const HarmonicTotals& totals,
                      HarmonicScratch& scratch) {
    switch (runnable(kernel)) {
#if SCOPELAB_SUMS_WIDER
        case SumsKernel::kWidest: return harmonicWidest(s, basis, totals, scratch);
        case SumsKernel::kWide: return harmonicWide(s, basis, totals, scratch);
#endif
        default: return harmonicBaseline(s, basis, totals, scratch);
    }
}

void toneSumsWith(SumsKernel kernel, const Samples& s, bool ellipse, double* sums) {
    switch (runnable(kernel)) {
#if SCOPELAB_SUMS_WIDER
        case SumsKernel::kWidest: return toneWidest(s, ellipse, sums);
        case SumsKernel::kWide: return toneWide(s, ellipse, sums);
#endif
        default: return toneBaseline(s, ellipse, sums);
    }
}

double turnSumWith(SumsKernel kernel, const Samples& s) {
    switch (runnable(kernel)) {
#if SCOPELAB_SUMS_WIDER
        case SumsKernel::kWidest: return turnWidest(s);
        case SumsKernel::kWide: return turnWide(s);
#endif
        default: return turnBaseline(s);
    }
}

void harmonicSums(const Samples& s, const HarmonicBasis& basis, const HarmonicTotals& totals,
                  HarmonicScratch& scratch) {
    harmonicSumsWith(bestSumsKernel(), s, basis, totals, scratch);
}

void toneSums(const Samples& s, bool ellipse, double* sums) { toneSumsWith(bestSumsKernel(), s, ellipse, sums); }

double turnSum(const Samples& s) { return turnSumWith(bestSumsKernel(), s); }

}  // namespace scopelab::fit_sums
