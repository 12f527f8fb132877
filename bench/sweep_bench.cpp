// The exponential sweep's analysis, off the audio thread, on one core (FFTW
// runs single-threaded).
//
// - BM_SweepAnalysis: the deconvolution of a captured 2^20-sample sweep (a
//   gain and a loop delay, at 48000 Hz, the default 500 ms tail) and its
//   analysis at the defaults: peak and delay, the gated response at 1000
//   points, H2 to H9, the noise floor. The target is under 0.3 s.
// - BM_SweepPreparation: what is done once, before the sweep is sent: the
//   sweep's samples, the transforms' plans and the inverse spectrum.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "measure/exponential_sweep.h"
#include "measure/sweep_analysis.h"
#include "measure/sweep_deconvolution.h"

namespace scopelab {
namespace {

SweepPlan benchPlan() {
    SweepPlan plan;
    if (!planSweep({.lengthSamples = int64_t{1} << 20}, 48000, plan).ok()) std::abort();
    return plan;
}

void BM_SweepAnalysis(benchmark::State& state) {
    const SweepPlan plan = benchPlan();
    const std::vector<float> sweep = sweepSamples(plan);
    std::vector<double> capture(static_cast<size_t>(plan.captureLength()), 0.0);
    for (size_t n = 0; n < sweep.size(); ++n) capture[n + 1536] = 0.5 * sweep[n];
    SweepDeconvolver deconvolver(plan, sweep);
    SweepResponses responses;
    SweepResult result;
    for (auto _ : state) {
        deconvolver.deconvolve(capture, responses);
        if (!analyseSweep(plan, responses, {}, result).ok()) std::abort();
        benchmark::DoNotOptimize(result.response.data());
    }
    state.counters["samples"] = static_cast<double>(plan.length);
    state.counters["transform"] = static_cast<double>(deconvolver.transformLength());
}
BENCHMARK(BM_SweepAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SweepPreparation(benchmark::State& state) {
    const SweepPlan plan = benchPlan();
    for (auto _ : state) {
        const std::vector<float> sweep = sweepSamples(plan);
        SweepDeconvolver deconvolver(plan, sweep);
        benchmark::DoNotOptimize(deconvolver.transformLength());
    }
}
BENCHMARK(BM_SweepPreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace scopelab
