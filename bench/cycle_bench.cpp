// One block cycle with an empty command table, at each block length. The
// counters give the fraction of the block period that one cycle takes at each
// sample rate.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "bench/idle_library.h"

namespace scopelab {
namespace {

using bench::IdleLibrary;

void BM_EmptyCycle(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    IdleLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();
    std::vector<float> left(n, 0.1f), right(n, -0.1f);
    float* buffers[2] = {left.data(), right.data()};
    AFSoundcard* card = osc.cards().input();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) osc.inputReceivedFromSoundcard(card, buffers, 2, n);
    const double perCycle = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
                            static_cast<double>(state.iterations());
    // Each counter is one cycle's time as a percentage of the block period at that rate.
    for (int rate : {48000, 96000, 192000}) {
        const double period = static_cast<double>(n) / rate;
        state.counters["pct_of_period_" + std::to_string(rate / 1000) + "k"] = 100.0 * perCycle / period;
    }
}
BENCHMARK(BM_EmptyCycle)->Arg(512)->Arg(1024)->Arg(2048);

}  // namespace
}  // namespace scopelab
