/*
 * Times a plain multiply-then-add loop over vectors to get a throughput figure in 10^9 products a
 * second. The kind of vector is first checked against the processor; the matching wrapper then
 * instantiates the tile for one element type, vector width and accumulator count, and each run
 * reports how many products it summed. The measuring loop divides those counts by wall time, and
 * the result is kept per kind, so later requests cost only the check.
 */
#include "bench/multiply_add_limit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace scopelab::bench {
namespace {

constexpr int32_t kTerms = 2048;  // products per accumulator in one run
constexpr int32_t kRows = 16;     // the distinct vectors each accumulator reads, in turn

// The window (a few kilobytes: L1) and the factors, normal numbers whose
// sums stay normal (a subnormal operand would slow some processors down).
constexpr int32_t kWindow = 1024;  // at least 16 lanes times (kRows + 28 vectors)
template <class T>
struct alignas(64) LimitData {
    alignas(64) T window[kWindow];
    alignas(64) T factors[kTerms];
    LimitData() {
        for (int32_t i = 0; i < kWindow; ++i) window[i] = static_cast<T>(1.0 + 1e-3 * i);
        for (int32_t i = 0; i < kTerms; ++i) factors[i] = static_cast<T>(1e-4 * (1 + i % 7));
    }
};
template <class T>
LimitData<T>& data() {
    // One instance per element type, built on first use, so both float tiles read the same arrays.
    // That first build falls inside a timed attempt, which the best-of-five in measureLimit can
    // discard.
    static LimitData<T> d;
    return d;
}

// Inlined by force so that the loop is compiled for the instruction set of the wrapper that calls
// it.
template <class T, class V, int32_t Vecs>
__attribute__((always_inline)) inline double tile(const T* window, const T* factors) {
    constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(T));
    V acc[Vecs];
#pragma GCC unroll 32
    for (int32_t t = 0; t < Vecs; ++t) acc[t] = V{};
    for (int32_t m = 0; m < kTerms; ++m) {
        const T r = factors[m];
        // The start moves on one vector per term and wraps after kRows. With 16 lanes and 28
        // accumulators the last vector read is 15 + 27 = 42, ending at element 688 of 1024. Steps
        // of whole vectors from a 64-byte aligned array keep the alignment promise true.
        const T* x = static_cast<const T*>(__builtin_assume_aligned(window + kLanes * (m % kRows), sizeof(V)));
#pragma GCC unroll 32
        for (int32_t t = 0; t < Vecs; ++t) {
            V v;
            std::memcpy(&v, x + kLanes * t, sizeof v);
            acc[t] = acc[t] + v * r;
        }
    }
    // Every accumulator goes into the value handed to DoNotOptimize; one left out could be removed
    // with its work.
    V all = acc[0];
    for (int32_t t = 1; t < Vecs; ++t) all = all + acc[t];
    T out[kLanes];
    std::memcpy(out, &all, sizeof all);
    benchmark::DoNotOptimize(out);
    // For 12 accumulators of 8 floats: 2048 * 12 * 8 = 196608.
    return static_cast<double>(kTerms) * Vecs * kLanes;
}

typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));
typedef double Double8 __attribute__((vector_size(64)));

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCOPELAB_LIMIT_TARGET_V3 __attribute__((target("arch=x86-64-v3")))
#define SCOPELAB_LIMIT_TARGET_V4 __attribute__((target("arch=x86-64-v4")))
bool hasV3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
}
bool hasV4() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4");
}
#else
#define SCOPELAB_LIMIT_TARGET_V3
#define SCOPELAB_LIMIT_TARGET_V4
bool hasV3() { return false; }
bool hasV4() { return false; }
#endif

// The tiles of the FIR kernels: twelve accumulators of sixteen registers,
// twenty-eight of thirty-two.
SCOPELAB_LIMIT_TARGET_V3 double float8() {
    return tile<float, Float8, 12>(data<float>().window, data<float>().factors);
}
SCOPELAB_LIMIT_TARGET_V4 double float16() {
    return tile<float, Float16, 28>(data<float>().window, data<float>().factors);
}
SCOPELAB_LIMIT_TARGET_V4 double double8() {
    return tile<double, Double8, 28>(data<double>().window, data<double>().factors);
}

}  // namespace

bool multiplyAddLimitRuns(LimitKind kind) {
    if (kind.isDouble) return kind.lanes == 8 && hasV4();
    if (kind.lanes == 8) return hasV3();
    return kind.lanes == 16 && hasV4();
}

double multiplyAddLimitRun(LimitKind kind) {
    // The wrappers execute instructions the processor may lack, so this check must come first.
    if (!multiplyAddLimitRuns(kind)) return 0;
    if (kind.isDouble) return double8();
    return kind.lanes == 8 ? float8() : float16();
}

namespace {

double measureLimit(LimitKind kind) {
    double best = 0;
    for (int32_t attempt = 0; attempt < 5; ++attempt) {
        const auto began = std::chrono::steady_clock::now();
        double products = 0;
        for (int32_t i = 0; i < 2000; ++i) products += multiplyAddLimitRun(kind);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Interruptions only lengthen an attempt, so the fastest is kept. 2000 runs of 196608
        // products in 0.01 s give 39.3.
        best = std::max(best, products / wall / 1e9);
    }
    return best;
}

}  // namespace

double multiplyAddLimitGmacs(LimitKind kind) {
    if (!multiplyAddLimitRuns(kind)) return 0;
    if (kind.isDouble) {
        // Each branch has its own static because the check above leaves just one possible kind per
        // branch.
        static const double double8 = measureLimit(kind);
        return double8;
    }
    if (kind.lanes == 8) {
        static const double float8 = measureLimit(kind);
        return float8;
    }
    static const double float16 = measureLimit(kind);
    return float16;
}

}  // namespace scopelab::bench
