// The windows' bounds as the analyser delivers them: a tone's level with the
// flat-top wherever it falls, white noise's density with each window, and
// the highest sidelobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

#include "analysis/analyser.h"
#include "analysis/spectrum_levels.h"
#include "analysis/spectrum_peak.h"
#include "analysis/weighting.h"
#include "tests/analysis/analysis_signals.h"

namespace scopelab {
namespace {

using namespace testing;

constexpr int kRates[] = {48000, 96000, 192000};

TEST(AnalyserBounds, FlatTopReadsAToneBetweenBinsWithinAHundredthOfADecibel) {
    for (int rate : kRates) {
        for (int n = FrameTransform::kMinLength; n <= FrameTransform::kMaxLength; n *= 2) {
            const int half = n / 2;
            for (int i = 0; i < 20; ++i) {
                // 20 tones spread over the band, each at its own fraction of a bin.
                const double bin = 6 + static_cast<double>(i) * (half - 13) / 19 + (i + 0.5) / 20.0;
                const auto power = onePower(sine(n, bin * rate / n, rate, 0.1), rate, AnalysisWindow::FlatTop);
                const double peak = dB(*std::max_element(power.begin(), power.end()));
                ASSERT_NEAR(peak, -20.0, 0.01) << rate << " Hz, FFT " << n << ", tone at bin " << bin;
            }
        }
    }
}

// The peak's frequency and level, fitted to each window's main lobe, for the
// tones above at every rate and FFT length; weighted, its level takes the
// weighting's gain at the tone.
TEST(AnalyserBounds, APeakBetweenBinsReadsItsFrequencyAndLevelWithEachWindow) {
    struct Case {
        AnalysisWindow window;
        double binBound, dbBound;
    };
    const Case cases[] = {{AnalysisWindow::Hann, 1e-4, 1e-3},
                          {AnalysisWindow::FlatTop, 1e-4, 1e-3},
                          {AnalysisWindow::BlackmanHarris, 1e-5, 1e-4}};
    for (const Case& c : cases) {
        for (int rate : kRates) {
            for (int n = FrameTransform::kMinLength; n <= FrameTransform::kMaxLength; n *= 2) {
                const int half = n / 2;
                const double binHz = static_cast<double>(rate) / n;
                for (int i = 0; i < 20; ++i) {
                    const double bin = 6 + static_cast<double>(i) * (half - 13) / 19 + (i + 0.5) / 20.0;
                    // Each at its own phase: the mirror image's lobe adds to the tone's by it.
                    const auto power = onePower(sine(n, bin * binHz, rate, 0.1, 0.3 + 0.7 * i), rate, c.window);
                    const SpectrumPeak peak = findPeak(power.data(), half + 1, binHz, c.window);
                    ASSERT_TRUE(peak.found && !peak.belowResolution);
                    ASSERT_NEAR(peak.hz / binHz, bin, c.binBound)
                        << windowWord(c.window) << " " << rate << " Hz, FFT " << n << ", tone at bin " << bin;
                    ASSERT_NEAR(peak.dBFS, -20.0, c.dbBound)
                        << windowWord(c.window) << " " << rate << " Hz, FFT " << n << ", tone at bin " << bin;
                }
            }
        }
    }
    for (AnalysisWindow window : {AnalysisWindow::Hann, AnalysisWindow::FlatTop, AnalysisWindow::BlackmanHarris}) {
        for (Weighting weighting : {Weighting::A, Weighting::C}) {
            // A tone low in the band, where the weighting changes fastest from bin to bin.
            const int rate = 48000, n = 8192;
            const double binHz = static_cast<double>(rate) / n, bin = 6.37;
            const auto power = onePower(sine(n, bin * binHz, rate, 0.1), rate, window);
            std::vector<float> gains(power.size());
            weightingPowerGains(weighting, binHz, static_cast<int>(gains.size()), gains.data());
            const SpectrumPeak peak = findPeak(power.data(), n / 2 + 1, binHz, window, weighting, gains.data());
            EXPECT_NEAR(peak.hz / binHz, bin, 1e-4) << windowWord(window) << " " << weightingWord(weighting);
            EXPECT_NEAR(peak.dBFS, -20.0 + weightingDb(weighting, bin * binHz), 1e-3)
                << windowWord(window) << " " << weightingWord(weighting);
        }
    }
}

TEST(AnalyserBounds, WhiteNoiseDensityWithEachWindowAndItsNoiseBandwidth) {
    struct Case {
        AnalysisWindow window;
        int n;
        int rate;
    };
    const Case cases[] = {{AnalysisWindow::Hann, 1024, 48000},
                          {AnalysisWindow::FlatTop, 4096, 96000},
                          {AnalysisWindow::BlackmanHarris, 16384, 192000},
                          {AnalysisWindow::Hann, 65536, 48000}};
    const double rms = 0.05;
    for (const Case& c : cases) {
        AnalyserSettings s;
        s.rate = c.rate;
        s.fftLength = c.n;
        s.window = c.window;
        s.overlapPercent = 0;
        s.averaging = Averaging::Linear;
        s.frames = 64;
        Analyser analyser(s);
        const auto noise = whiteNoise(64 * c.n, rms, static_cast<uint64_t>(c.n));
        analyser.feed(noise.data(), noise.data(), static_cast<int>(noise.size()));
        ASSERT_TRUE(analyser.average(0).complete());

        SpectrumLevels levels(s);
        std::vector<float> perHertz(static_cast<size_t>(analyser.bins()));
        levels.levels(analyser.power(0), {LevelUnit::PerHertz, Weighting::Z, 0}, perHertz.data());
        double binPower = 0, density = 0;
        const int from = static_cast<int>(0.05 * c.n), to = static_cast<int>(0.45 * c.n);
        for (int j = from; j <= to; ++j) {
            binPower += analyser.power(0)[j];
            density += std::pow(10.0, perHertz[static_cast<size_t>(j)] / 10.0);
        }
        binPower /= (to - from + 1);
        density /= (to - from + 1);
        // One-sided density of the noise, in RMS^2 per hertz.
        const double expected = dB(rms * rms / (c.rate / 2.0));
        const double bandwidthHz = analyser.figures().noiseBandwidthBins * analyser.binHz();
        const std::string what = std::string(windowWord(c.window)) + " " + std::to_string(c.n);
        EXPECT_NEAR(dB(binPower / (2.0 * bandwidthHz)), expected, 0.1) << what << " from dBFS and the noise bandwidth";
        EXPECT_NEAR(dB(density), expected, 0.1) << what << " per hertz";
    }
}

// The highest sidelobe of each window, from its samples' transform in double
// at an eighth of a bin, against its figure; the 7-term window's is below -150 dB.
TEST(AnalyserBounds, HighestSidelobeOfEachWindow) {
    const int n = 1024;
    for (AnalysisWindow window : {AnalysisWindow::Hann, AnalysisWindow::FlatTop, AnalysisWindow::BlackmanHarris}) {
        FrameTransform transform(n, window);
        const float* w = transform.windowSamples();
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += w[k];
        const WindowFigures figures = windowFigures(window);
        double highest = -400;
        for (double bin = figures.mainLobeHalfWidthBins; bin <= n / 2; bin += 0.125) {
            std::complex<double> x = 0;
            for (int k = 0; k < n; ++k) x += static_cast<double>(w[k]) * std::polar(1.0, -2 * std::numbers::pi * bin * k / n);
            highest = std::max(highest, 20 * std::log10(std::abs(x) / sum + 1e-300));
        }
        EXPECT_NEAR(highest, figures.highestSidelobeDb, 0.5) << windowWord(window);
        if (window == AnalysisWindow::BlackmanHarris) {
            EXPECT_LE(highest, -150.0);
        }
    }
}

// Through the single-precision FFT: a full-scale tone between bins leaves
// every bin outside the 7-term window's main lobe, out to 100 bins on either
// side, at or below -150 dBFS, from 4096 samples up. The tone is dithered
// (tests/analysis/analysis_signals.h): undithered, its own rounding to float
// makes spurs near -145 dBFS. Below 4096 samples the FFT's own rounding in
// single precision lies at -144 to -152 dBFS around a full-scale tone
// (docs/analyser.md), above the window's sidelobes.
TEST(AnalyserBounds, SevenTermWindowKeepsTheBinsAroundAToneBelowMinus150) {
    for (int n : {4096, 8192, 65536}) {
        const int rate = 96000;
        const double tone = n / 8 + 0.37;
        const auto power = onePower(ditheredSine(n, tone * rate / n, rate, 1.0), rate, AnalysisWindow::BlackmanHarris);
        const int half = windowFigures(AnalysisWindow::BlackmanHarris).mainLobeHalfWidthBins;
        double highest = -400;
        for (int j = static_cast<int>(tone) - 100; j <= static_cast<int>(tone) + 100; ++j) {
            if (std::abs(j - tone) < half) continue;
            highest = std::max(highest, dB(power[static_cast<size_t>(j)] + 1e-40));
        }
        EXPECT_LE(highest, -150.0) << "FFT " << n;
    }
}

}  // namespace
}  // namespace scopelab
