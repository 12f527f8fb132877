// The precise detector's per-sample sums on their own.
//
// - BM_HarmonicSums: the harmonic fit's normal-equation sums over one block
//   of 512 samples, with the harmonics up to `highest` (the fundamental and
//   the constant beside them); `kernel` 0 is the baseline version, 1 the
//   x86-64-v3 one, 2 the x86-64-v4 one, each where the processor runs it.
//   gmac_per_s counts the products the sums need (the upper triangle of the
//   Gram matrix, the returning input against each term and itself), and
//   pct_of_limit sets them against the double-precision multiply-then-add
//   limit (BM_MultiplyAddLimit) measured here.
// - BM_ToneSums: the fundamental's sums with the tones' ellipse over the same
//   block, for the same versions.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/multiply_add_limit.h"
#include "measure/fit_sums.h"

namespace scopelab {
namespace {

constexpr int32_t kBlock = 512;

struct Tones {
    std::vector<float> in = std::vector<float>(kBlock), qd = std::vector<float>(kBlock), ret = std::vector<float>(kBlock);
    Tones() {
        for (int32_t j = 0; j < kBlock; ++j) {
            const double phi = 0.037 * j;
            in[j] = static_cast<float>(std::cos(phi));
            qd[j] = static_cast<float>(std::sin(phi + 0.2));
            ret[j] = static_cast<float>(0.5 * std::cos(phi - 0.3) + 0.001 * std::cos(2 * phi));
        }
    }
    fit_sums::Samples samples() const { return {in.data(), qd.data(), ret.data(), 0, kBlock}; }
};

const char* kernelName(fit_sums::SumsKernel kernel) {
    switch (kernel) {
        case fit_sums::SumsKernel::kBaseline: return "baseline";
        case fit_sums::SumsKernel::kWide: return "x86-64-v3";
        case fit_sums::SumsKernel::kWidest: return "x86-64-v4";
    }
    return "unknown";
}

void BM_HarmonicSums(benchmark::State& state) {
    const int32_t highest = static_cast<int32_t>(state.range(0));
    const fit_sums::SumsKernel kernel = fit_sums::kSumsKernels[state.range(1)];
    if (!fit_sums::sumsKernelAvailable(kernel)) {
        state.SkipWithError((std::string("this processor does not run the ") + kernelName(kernel) + " version").c_str());
        return;
    }
    const Tones tones;
    int32_t index[fit_sums::kMostTerms];
    const int32_t terms = 2 * highest + 1;
    for (int32_t i = 0; i < terms; ++i) index[i] = i;
    auto scratch = std::make_unique<fit_sums::HarmonicScratch>();
    double gram[fit_sums::kMostTerms][fit_sums::kMostTerms] = {};
    double rg[fit_sums::kMostTerms] = {};
    double rr = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fit_sums::harmonicSumsWith(kernel, tones.samples(), {highest, terms, index}, {gram, rg, &rr}, *scratch);
        benchmark::DoNotOptimize(gram);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double products = (terms * (terms + 1) / 2.0 + terms + 1) * kBlock;
    const double gmacs = products * static_cast<double>(state.iterations()) / wall / 1e9;
    state.counters["gmac_per_s"] = gmacs;
    const double limit = bench::multiplyAddLimitGmacs(bench::LimitKind{8, true});
    if (limit > 0) state.counters["pct_of_limit"] = 100.0 * gmacs / limit;
    state.SetLabel(kernelName(kernel));
}
BENCHMARK(BM_HarmonicSums)->ArgNames({"highest", "kernel"})->ArgsProduct({{9, 5}, {2, 1, 0}});

void BM_ToneSums(benchmark::State& state) {
    const fit_sums::SumsKernel kernel = fit_sums::kSumsKernels[state.range(0)];
    if (!fit_sums::sumsKernelAvailable(kernel)) {
        state.SkipWithError((std::string("this processor does not run the ") + kernelName(kernel) + " version").c_str());
        return;
    }
    const Tones tones;
    double sums[fit_sums::kEllipseSums] = {};
    for (auto _ : state) {
        fit_sums::toneSumsWith(kernel, tones.samples(), true, sums);
        benchmark::DoNotOptimize(sums);
    }
    state.SetLabel(kernelName(kernel));
}
BENCHMARK(BM_ToneSums)->ArgName("kernel")->DenseRange(0, 2);

}  // namespace
}  // namespace scopelab
