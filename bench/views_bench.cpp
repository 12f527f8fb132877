// The views' data operations on the audio thread: one oscillo call of a
// 2048-sample block and one calcFFT of 2048 samples. The counter gives the
// cost as a percentage of that block's period at 192000 Hz (budget: 2 %).

#include <benchmark/benchmark.h>

#include <chrono>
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

void BM_Oscillo2048(benchmark::State& state) {
    Display view;
    const auto a = tone(2048), b = tone(2048);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        view.ignore.store(0);  // as after a redraw, so every call builds a trace
        view.oscillo(a.data(), b.data(), 2048);
        benchmark::ClobberMemory();
    }
    reportShare(state, began);
}
BENCHMARK(BM_Oscillo2048);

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
