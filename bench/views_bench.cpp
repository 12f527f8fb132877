// The views' data operations on the audio thread: one oscillo call of a
// 2048-sample block (of a tone, three tones, noise) and one calcFFT of 2048 samples. The counter gives the
// cost as a percentage of that block's period at 192000 Hz (budget: 2 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <vector>

#include "views/display.h"
#include "views/speana.h"

namespace scopelab {
namespace {

constexpr double kPeriod2048At192k = 2048.0 / 192000.0;

std::vector<float> tone(int n) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) s[static_cast<size_t>(k)] = 0.5f * std::sin(0.05f * static_cast<float>(k));
    return s;
}

void reportShare(benchmark::State& state, std::chrono::steady_clock::time_point began) {
    const double perCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
                           static_cast<double>(state.iterations());
    state.counters["pct_of_block_at_192k"] = 100.0 * perCall / kPeriod2048At192k;
}

// The trace's samples: a tone, a sum of three tones whose period is no whole
// number of samples (its period is found among several crossings a period),
// or noise (no period: every candidate is tried and refused).
std::vector<float> samples(int64_t shape, int n) {
    if (shape == 0) return tone(n);
    std::vector<float> s(static_cast<size_t>(n));
    uint32_t state = 1;
    for (int k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        const double w = 2 * 3.141592653589793 * k / 44.1;
        s[static_cast<size_t>(k)] = shape == 1 ? static_cast<float>(0.2 * (std::sin(w) + std::sin(3 * w) + std::sin(5 * w)))
                                               : static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
    }
    return s;
}

void BM_Oscillo2048(benchmark::State& state) {
    Display view;
    const auto a = samples(state.range(0), 2048), b = samples(state.range(0), 2048);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        view.ignore.store(0);  // as after a redraw, so every call builds a trace
        view.oscillo(a.data(), b.data(), 2048);
        benchmark::ClobberMemory();
    }
    reportShare(state, began);
}
BENCHMARK(BM_Oscillo2048)->Arg(0)->Arg(1)->Arg(2);

void BM_CalcFFT2048(benchmark::State& state) {
    Speana view;
    const auto s = tone(2048);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        view.ignore.store(0);
        view.calcFFT(s.data(), s.data(), 2048, 192000);
        benchmark::ClobberMemory();
    }
    reportShare(state, began);
}
BENCHMARK(BM_CalcFFT2048);

}  // namespace
}  // namespace scopelab
