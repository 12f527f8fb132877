// The analyser's cost: one frame on the analysis thread (FFT 8192, 75 %
// overlap, the 7-term Blackman-Harris window, exponential averaging, both
// channels, the spectrogram's row), as a share of a core at each rate (the
// frames a second that rate makes, 4 x rate / 8192); the levels, smoothing
// and bands read once per redraw, and the peak; and the audio thread's part, one block's
// push into the feed, as a share of that block's period at 192000 Hz.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "analysis/analyser_feed.h"
#include "analysis/octave_bands.h"
#include "analysis/spectrogram_history.h"
#include "analysis/spectrum_levels.h"
#include "analysis/spectrum_peak.h"

namespace scopelab {
namespace {

std::vector<float> noise(int n) {
    std::vector<float> s(static_cast<size_t>(n));
    uint32_t x = 1;
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(x) / 2147483648.0 * 0.3 + 0.5 * std::sin(0.1 * (&v - s.data())));
    }
    return s;
}

AnalyserSettings frameSettings(int rate) {
    AnalyserSettings s;
    s.rate = rate;
    s.fftLength = 8192;
    s.overlapPercent = 75;
    s.window = AnalysisWindow::BlackmanHarris;
    s.averaging = Averaging::Exponential;
    s.frames = 8;
    return s;
}

// Each iteration feeds one hop, so it makes exactly one frame.
void BM_AnalyserFrame(benchmark::State& state) {
    const AnalyserSettings s = frameSettings(static_cast<int>(state.range(0)));
    Analyser analyser(s);
    SpectrogramHistory spectrogram(s, 0);
    analyser.setListener(&spectrogram);
    const auto samples = noise(s.fftLength);
    analyser.feed(samples.data(), samples.data(), s.fftLength - s.hop());
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        analyser.feed(samples.data(), samples.data(), s.hop());
        benchmark::ClobberMemory();
    }
    const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
                            static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = perFrame * 1e6;
    state.counters["pct_of_core"] = 100.0 * perFrame * s.framesPerSecond();
}
BENCHMARK(BM_AnalyserFrame)->Arg(48000)->Arg(96000)->Arg(192000);

// What a redraw reads: the weighted, 1/N-octave smoothed levels of one
// channel (range(0) = N, 0 off) and its third-octave bands, FFT 8192.
void BM_AnalyserTrace(benchmark::State& state) {
    const AnalyserSettings s = frameSettings(96000);
    Analyser analyser(s);
    const auto samples = noise(s.fftLength);
    analyser.feed(samples.data(), samples.data(), s.fftLength);
    SpectrumLevels levels(s);
    OctaveBands bands(3, s.rate, s.fftLength, s.window);
    std::vector<float> dB(static_cast<size_t>(analyser.bins())), bandDb(bands.bands().size());
    const LevelOptions options{LevelUnit::Dbfs, Weighting::A, static_cast<int>(state.range(0))};
    for (auto _ : state) {
        levels.levels(analyser.power(0), options, dB.data());
        bands.levels(analyser.power(0), bandDb.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnalyserTrace)->Arg(0)->Arg(3)->Arg(48);

// The peak a redraw reads for each channel, fitted to the window's main lobe
// (FFT 8192, the 7-term window, A weighting's gains made once).
void BM_AnalyserPeak(benchmark::State& state) {
    const AnalyserSettings s = frameSettings(96000);
    Analyser analyser(s);
    const auto samples = noise(s.fftLength);
    analyser.feed(samples.data(), samples.data(), s.fftLength);
    std::vector<float> gains(static_cast<size_t>(analyser.bins()));
    weightingPowerGains(Weighting::A, s.binHz(), analyser.bins(), gains.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            findPeak(analyser.power(0), analyser.bins(), s.binHz(), s.window, Weighting::A, gains.data()));
    }
}
BENCHMARK(BM_AnalyserPeak);

// The audio thread's share: one block of 2048 into the feed (drained between
// iterations, outside the timing).
void BM_AnalyserFeedPush2048(benchmark::State& state) {
    AnalyserFeed feed;
    const auto samples = noise(2048);
    const auto drained = [](const float*, const float*, int, bool) {};
    double seconds = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        feed.push(samples.data(), samples.data(), 2048);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.PauseTiming();
        feed.drain(drained);
        state.ResumeTiming();
    }
    state.counters["pct_of_block_at_192k"] = 100.0 * seconds / static_cast<double>(state.iterations()) / (2048.0 / 192000.0);
}
BENCHMARK(BM_AnalyserFeedPush2048);

}  // namespace
}  // namespace scopelab
