// The engine's performance targets.
//
// - BM_FirStereoPair: "fir1" on the left and "fir2" on the right over one
//   block, as example 3 runs them; x_real_time is audio time per wall time.
//   kernel 0 is the baseline version (4 lanes), 1 the x86-64-v3 one (8 lanes),
//   2 the x86-64-v4 one (16 lanes), each where the processor runs it; the label
//   names it. gmac_per_s counts the products summed (n per output, as the
//   tap count is the block length), pct_of_limit sets them against
//   BM_MultiplyAddLimit's figure for the kernel's lanes, measured here.
// - BM_MultiplyAddLimit: what this core sums at most, a multiply then an add
//   per lane with one load from L1 per vector of products, in the FIR
//   kernels' tile shape: single precision on 8 and 16 lanes (the two wider
//   kernels), and double precision on 8 lanes (the distortion fit's sums).
// - BM_FirLiteralStereoPair: the same with the filter run sample by sample as
//   defined, for comparison.
// - BM_Example3Cycle: the whole block cycle running example 3's table; the
//   counter is the cycle's time as a percentage of the block period.
// - BM_Example1Cycle: the whole block cycle running example 1's frequency-
//   response measurement on a block cycle of its own, its output looped back
//   to its input; detector 2 with the precise detector attached and its
//   harmonic fit (distortion), 1 with the fundamental's fit only, 0 without
//   a detector, so the differences are the detector's and the distortion's
//   cost on the audio thread; 3 measures both inputs (the stereo example's
//   script, tone on the left output) with distortion, so that its difference
//   from 2 is the second channel's cost. The detectors are the controller's
//   (one a channel). The time is per block; the counter as for
//   BM_Example3Cycle.
// - BM_SineBlock: the tone generators' block sine over 512 phases of a
//   turn and a quarter (what "tg" and "sin" take); kernel 0 is the C
//   library's sinf sample by sample, 1 the AVX2+FMA form (4 lanes), 2 the
//   AVX-512 one (8 lanes), each where the processor runs it; the label names
//   it, ns_per_sample the time of one sine.
// - BM_Fircoef: the equaliser design of one block with the sliders moving, as
//   a percentage of the block period.
// - BM_Denormals: 100 s of audio through "iir1" feeding "fir1" and "fir2":
//   0 normal input, 1 a decaying burst per block that runs into the subnormal
//   range, 2 the same burst through the command loop without the cycle's
//   denormal flushing (what the flushing saves).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "app/window_controls.h"
#include "engine/block_cycle.h"
#include "engine/command_loop.h"
#include "base/popup_tables.h"
#include "bench/idle_library.h"
#include "bench/multiply_add_limit.h"
#include "engine/fir_operator.h"
#include "engine/sine_block.h"
#include "script/command_rows.h"
#include "engine/work_arrays.h"
#include "filters/fir_design.h"
#include "filters/iir_design.h"
#include "measure/channel_detectors.h"
#include "measure/precise_detector.h"
#include "measure/response_points.h"
#include "script/compiler.h"
#include "script/examples.h"

namespace scopelab {
namespace {

using bench::IdleLibrary;

// The pop-ups' tags for the benchmark's rates and block lengths (the last
// tag for a value outside the table).
int32_t rateTag(int64_t rate) {
    return popups::kSampleRate.tagForValue(static_cast<int32_t>(rate)).value_or(popups::kSampleRate.highestTag());
}
int32_t sizeTag(int64_t n) {
    return popups::kBlockLength.tagForValue(static_cast<int32_t>(n)).value_or(popups::kBlockLength.highestTag());
}

// A launched controller at the rate and block length, with views left out.
struct Rig {
    IdleLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    Rig(int64_t rate, int64_t n) {
        osc.applicationDidFinishLaunching();
        controls.rateMenu.selectTag(rateTag(rate));
        osc.ratechanged(controls.rateMenu);
        controls.sizeMenu.selectTag(sizeTag(n));
        osc.sizechanged(controls.sizeMenu);
    }
    void row(int32_t op, int32_t dst, int32_t a, int32_t b, float p1, float p2 = 0) {
        appendCommand(osc.network().commands(), op, dst, a, b, p1, p2);
    }
};

std::vector<float> noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

// x_real_time: audio seconds per wall second; pct_of_period: wall time of one
// iteration as a percentage of the audio time it covers.
void realTimeCounters(benchmark::State& state, std::chrono::steady_clock::time_point began,
                      double audioSecondsPerIteration) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double audio = audioSecondsPerIteration * static_cast<double>(state.iterations());
    state.counters["x_real_time"] = audio / wall;
    state.counters["pct_of_period"] = 100.0 * wall / audio;
}

void BM_FirStereoPair(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int64_t rate = state.range(1);
    const FirKernel kernel = kFirKernels[state.range(2)];
    if (!firKernelAvailable(kernel)) {
        state.SkipWithError((std::string("this processor does not run the ") + firKernelName(kernel) + " kernel").c_str());
        return;
    }
    float gains[10] = {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.1f};
    std::vector<float> taps(2500);
    FirDesigner designer;
    designer.design(gains, static_cast<int32_t>(rate), n, taps.data());
    auto work = std::make_unique<FirWorkspace>();
    std::vector<float> delay1(kFirDelayLength), delay2(kFirDelayLength);
    const std::vector<float> left = noise(n, 1), right = noise(n, 2);
    std::vector<float> outLeft(n), outRight(n);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        firBlock(delay1.data(), taps.data(), n, left.data(), 0, 1.0f, outLeft.data(), *work, kernel);
        firBlock(delay2.data(), taps.data(), n, right.data(), 0, 1.0f, outRight.data(), *work, kernel);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    realTimeCounters(state, began, static_cast<double>(n) / static_cast<double>(rate));
    const double gmacs = 2.0 * n * n * static_cast<double>(state.iterations()) / wall / 1e9;
    state.counters["gmac_per_s"] = gmacs;
    const int32_t lanes = kernel == FirKernel::kWidest ? 16 : kernel == FirKernel::kWide ? 8 : 4;
    const double limit = bench::multiplyAddLimitGmacs(bench::LimitKind{lanes, false});
    if (limit > 0) state.counters["pct_of_limit"] = 100.0 * gmacs / limit;
    state.SetLabel(firKernelName(kernel));
}
BENCHMARK(BM_FirStereoPair)
    ->ArgNames({"n", "rate", "kernel"})
    ->Args({2048, 192000, 2})
    ->Args({512, 96000, 2})
    ->Args({2048, 192000, 1})
    ->Args({512, 96000, 1})
    ->Args({2048, 192000, 0})
    ->Args({512, 96000, 0});

void BM_MultiplyAddLimit(benchmark::State& state) {
    const bench::LimitKind kind{static_cast<int32_t>(state.range(0)), state.range(1) != 0};
    if (!bench::multiplyAddLimitRuns(kind)) {
        state.SkipWithError("this processor has no vectors of that width");
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    double products = 0;
    for (auto _ : state) products += bench::multiplyAddLimitRun(kind);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["gmac_per_s"] = products / wall / 1e9;
    state.SetLabel(std::string(kind.isDouble ? "double, " : "float, ") + std::to_string(kind.lanes) + " lanes");
}
BENCHMARK(BM_MultiplyAddLimit)->ArgNames({"lanes", "double"})->Args({8, 0})->Args({16, 0})->Args({8, 1});

void BM_FirLiteralStereoPair(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int64_t rate = state.range(1);
    float gains[10] = {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.1f};
    std::vector<float> taps(2500);
    FirDesigner designer;
    designer.design(gains, static_cast<int32_t>(rate), n, taps.data());
    std::vector<float> delay1(kFirDelayLength), delay2(kFirDelayLength);
    const std::vector<float> left = noise(n, 1), right = noise(n, 2);
    std::vector<float> out(2 * n);
    auto literal = [&](float* d, float a) {
        float acc = 0;
        for (int32_t c = n - 1; c >= 1; --c) {
            d[c] = d[c - 1];
            acc = acc + d[c] * taps[c];
        }
        d[0] = a;
        return taps[0] * a + acc;
    };
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int32_t j = 0; j < n; ++j) out[j] = literal(delay1.data(), left[j]);
        for (int32_t j = 0; j < n; ++j) out[n + j] = literal(delay2.data(), right[j]);
        benchmark::DoNotOptimize(out.data());
    }
    realTimeCounters(state, began, static_cast<double>(n) / static_cast<double>(rate));
}
BENCHMARK(BM_FirLiteralStereoPair)->ArgNames({"n", "rate"})->Args({2048, 192000})->Args({512, 96000});

void BM_Example3Cycle(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int64_t rate = state.range(1);
    Rig rig(rate, n);
    // L1=gain(Lch,1) R1=gain(Rch,1) L2=fir1(L1,1) R2=fir2(R1,1) ch1=gain(L2,1)
    // ch2=gain(R2,1) Lch=gain(L2,1) Rch=gain(R2,1) spa=gain(Lch,1)
    rig.row(kOpGain, 5, kLch, 999, 1);
    rig.row(kOpGain, 6, kRch, 999, 1);
    rig.row(kOpFir1, 7, 5, 999, 1);
    rig.row(kOpFir2, 8, 6, 999, 1);
    rig.row(kOpGain, kCh1, 7, 999, 1);
    rig.row(kOpGain, kCh2, 8, 999, 1);
    rig.row(kOpGain, kLch, 7, 999, 1);
    rig.row(kOpGain, kRch, 8, 999, 1);
    rig.row(kOpGain, kSpa, kLch, 999, 1);
    rig.osc.publishNetwork();
    const std::vector<float> left0 = noise(n, 3), right0 = noise(n, 4);
    std::vector<float> left(n), right(n);
    float* buffers[2] = {left.data(), right.data()};
    AFSoundcard* card = rig.osc.cards().input();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::copy(left0.begin(), left0.end(), left.begin());
        std::copy(right0.begin(), right0.end(), right.begin());
        rig.osc.inputReceivedFromSoundcard(card, buffers, 2, n);
    }
    realTimeCounters(state, began, static_cast<double>(n) / static_cast<double>(rate));
}
BENCHMARK(BM_Example3Cycle)->ArgNames({"n", "rate"})->Args({2048, 192000})->Args({512, 96000});

// Example 1 compiled at the rate and block length and run by a block cycle of
// its own, with the controller's sinks less the views and the sound file's
// progress: the measured points and, when asked for, the precise detector
// (otherwise its sink is null, and the command loop copies nothing for it).
struct MeasuringCycle {
    CycleSwitches switches;
    WindowControls controls;
    bench::IdleCard in, out;
    ResponsePointCapture responsePoints;
    std::unique_ptr<ChannelDetectors> detector;
    NetworkSnapshot network;
    std::string compileMessage;
    std::unique_ptr<BlockCycle> cycle;

    MeasuringCycle(int32_t rate, int32_t n, bool withDetector, bool distortion, std::string_view script)
        : detector(std::make_unique<ChannelDetectors>(distortion)) {
        switches.smplrate = rate;
        switches.samples = n;
        CycleControls c;
        c.volumes[0] = &controls.vol1;
        c.volumes[1] = &controls.vol2;
        c.volumes[2] = &controls.vol3;
        SliderControl* const eq[9] = {&controls.eq1, &controls.eq2, &controls.eq3, &controls.eq4, &controls.eq5,
                                      &controls.eq6, &controls.eq7, &controls.eq8, &controls.eq9};
        for (int i = 0; i < 9; ++i) c.equaliser[i] = eq[i];
        c.readouts[0] = &controls.value1;
        c.readouts[1] = &controls.value2;
        c.readouts[2] = &controls.value3;
        c.devices[0] = &controls.popup;
        c.devices[1] = &controls.deviceMenu;
        cycle = std::make_unique<BlockCycle>(switches, c);
        CycleSinks sinks;
        sinks.responsePoints = &responsePoints;
        sinks.detector = withDetector ? detector.get() : nullptr;
        cycle->setSinks(sinks);

        // What the controller's compile publishes.
        BufferNameTable names;
        names.setFixedNames();
        CompileTarget target{names, network.commands, network.spesw, network.inten, rate, n, [&](int32_t fc) {
                                 const IirCoefficients k = designIirLowpass(fc, rate);
                                 network.a1 = k.a1;
                                 network.a2 = k.a2;
                                 network.b0 = k.b0;
                                 network.b1 = k.b1;
                                 network.b2 = k.b2;
                             }};
        compileMessage = compileScript(script, target).message;
        network.detector = findDetectorRows(network.commands);
        network.generation = 1;
        cycle->publish(network);
    }
    void block(float* const* buffers, int32_t n) { cycle->process(&in, &out, nullptr, buffers, 2, n); }
    // True once a measured point has left the measurement and, with the
    // detector attached, the detector has fitted a precise one.
    bool measured(bool withDetector) {
        const ResponsePointSet& points = responsePoints.latest();
        bool drawn = false;
        for (float hz : points.hz) drawn = drawn || hz > 0;
        if (!withDetector) return drawn;
        bool precise = false;
        for (const PrecisePoint& p : detector->latest().points) precise = precise || p.precise();
        return drawn && precise;
    }
};

void BM_Example1Cycle(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t rate = static_cast<int32_t>(state.range(1));
    const bool withDetector = state.range(2) != 0;
    const bool stereo = state.range(2) == 3;
    const bool distortion = state.range(2) >= 2;
    // The stereo example (examples/6-stereo-response.txt).
    constexpr std::string_view kStereo =
        "Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\ndummy=mul(Lo_I,Rch)\n"
        "dummy=mul(Lo_Q,Rch)\nLch=gain(Lo_I,1)\nRch=gain(Lo_I,0)\nBB_I=iir1(Det_I,7)\nBB_Q=iir2(Det_Q,7)\n"
        "dummy=ave(BB_I,2)\ndummy=ave(BB_Q,1)\nfresp(0.160,0)\n";
    MeasuringCycle rig(rate, n, withDetector, distortion, stereo ? kStereo : exampleScript(1));
    if (!rig.compileMessage.empty() || rig.network.spesw != 1 || !rig.network.detector.found ||
        rig.network.detector.channels != (stereo ? 2 : 1)) {
        state.SkipWithError("example 1 does not compile to a measurement with detecting rows");
        return;
    }
    // Each block's input is what the cycle sent the block before: a cable
    // from the output back to the input, one block late.
    std::vector<float> left(n), right(n);
    float* buffers[2] = {left.data(), right.data()};
    // Three dwells before timing, so that points are being measured.
    for (int32_t b = 0; b < 3 * (rig.network.inten + 1); ++b) rig.block(buffers, n);
    if (!rig.measured(withDetector)) {
        state.SkipWithError(withDetector ? "no precise point was measured" : "no point was measured");
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) rig.block(buffers, n);
    realTimeCounters(state, began, static_cast<double>(n) / static_cast<double>(rate));
    state.SetLabel(stereo         ? "two channels' precise detectors with distortion"
                   : distortion   ? "precise detector with distortion"
                   : withDetector ? "precise detector"
                                  : "no detector");
}
BENCHMARK(BM_Example1Cycle)
    ->ArgNames({"n", "rate", "detector"})
    ->Args({512, 192000, 3})
    ->Args({512, 192000, 2})
    ->Args({512, 192000, 1})
    ->Args({512, 192000, 0})
    ->Args({2048, 192000, 2})
    ->Args({2048, 192000, 1});

void BM_SineBlock(benchmark::State& state) {
    const SineKernel kernel = kSineKernels[state.range(0)];
    if (!sineKernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    constexpr int32_t kSamples = 512;
    std::vector<float> phases(kSamples), values(kSamples);
    for (int32_t j = 0; j < kSamples; ++j) phases[j] = static_cast<float>(7.85 * j / kSamples - 0.78);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::copy(phases.begin(), phases.end(), values.begin());
        sineInPlace(values.data(), kSamples, kernel);
        benchmark::DoNotOptimize(values.data());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["ns_per_sample"] = 1e9 * wall / (static_cast<double>(state.iterations()) * kSamples);
    state.SetLabel(sineKernelName(kernel));
}
BENCHMARK(BM_SineBlock)->ArgName("kernel")->DenseRange(0, 2);

void BM_Fircoef(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int64_t rate = state.range(1);
    Rig rig(rate, n);
    // The sliders move on every block, so every call designs anew (a repeated
    // set of gains would reuse the last design).
    float gains[2][10] = {{0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.1f}, {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.2f}};
    std::vector<float> taps(kWorkBufferLength);
    int which = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.osc.fircoef(gains[which], taps.data());
        which ^= 1;
        benchmark::DoNotOptimize(taps.data());
    }
    realTimeCounters(state, began, static_cast<double>(n) / static_cast<double>(rate));
}
BENCHMARK(BM_Fircoef)
    ->ArgNames({"n", "rate"})
    ->ArgsProduct({{512, 1024, 2048}, {48000, 96000, 192000}});

void BM_Denormals(benchmark::State& state) {
    constexpr int32_t n = 512;
    constexpr int64_t rate = 96000;
    constexpr int64_t blocks = 100 * rate / n;  // 100 s
    const int64_t mode = state.range(0);
    Rig rig(rate, n);
    rig.row(kOpIir1, 5, kLch, 999, 10);
    rig.row(kOpFir1, kLch, 5, 999, 1);
    rig.row(kOpFir2, kRch, 5, 999, 1);
    rig.osc.publishNetwork();

    std::vector<float> input = noise(n, 5);
    if (mode != 0) {
        for (int32_t j = 0; j < n; ++j) input[j] = 1.0e-36f * std::pow(0.98f, static_cast<float>(j));
    }
    std::vector<float> left(n), right(n);
    float* buffers[2] = {left.data(), right.data()};
    AFSoundcard* card = rig.osc.cards().input();

    // Mode 2: the command loop alone, on its own state, with the thread's
    // normal float mode.
    NetworkSnapshot network;
    network.commands = rig.osc.network().commands();
    const IirCoefficients k = designIirLowpass(10, rate);
    network.a1 = k.a1;
    network.a2 = k.a2;
    network.b0 = k.b0;
    network.b1 = k.b1;
    network.b2 = k.b2;
    auto engine = std::make_unique<EngineState>();
    auto work = std::make_unique<WorkArrays>();
    float gains[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    FirDesigner designer;
    designer.design(gains, rate, n, work->taps);

    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b) {
            std::copy(input.begin(), input.end(), left.begin());
            std::copy(input.begin(), input.end(), right.begin());
            if (mode != 2) {
                rig.osc.inputReceivedFromSoundcard(card, buffers, 2, n);
            } else {
                CycleVariables vars;
                BlockBuffers block;
                block.buffer[kLch] = left.data();
                block.buffer[kRch] = right.data();
                for (int32_t number = kCh1; number <= kLastBuffer; ++number) block.buffer[number] = work->buffer(number);
                block.taps = work->taps;
                block.discard = work->discard;
                block.fir = &work->fir;
                block.samples = n;
                block.smplrate = rate;
                runCommands(network, *engine, vars, block);
            }
            benchmark::DoNotOptimize(left.data());
        }
    }
    state.SetLabel(mode == 0 ? "normal input" : mode == 1 ? "decaying, flushed" : "decaying, not flushed");
}
BENCHMARK(BM_Denormals)->ArgName("mode")->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scopelab
