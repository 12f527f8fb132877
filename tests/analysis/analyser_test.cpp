// The analyser's frames over its sample history, its averaging, its levels
// and its peak reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "analysis/analyser.h"
#include "analysis/analyser_feed.h"
#include "analysis/spectrum_levels.h"
#include "analysis/spectrum_peak.h"
#include "tests/analysis/analysis_signals.h"

namespace scopelab {
namespace {

using namespace testing;

// Fields not set here keep their defaults, so a test whose expected values depend on the window
// sets it itself, as LevelsInEachUnitAndWeighting does.
AnalyserSettings settingsOf(int n, int overlap, Averaging averaging = Averaging::Off, int frames = 8) {
    AnalyserSettings s;
    s.rate = 48000;
    s.fftLength = n;
    s.overlapPercent = overlap;
    s.averaging = averaging;
    s.frames = frames;
    return s;
}

// The first frame after n samples, then one every hop, whatever the blocks;
// and the same samples in other blocks give the same spectra to the bit.
TEST(Analyser, FramesFollowTheHopWhateverTheBlockLength) {
    const auto noise = whiteNoise(20000, 0.1, 7);
    for (int overlap : {0, 50, 75}) {
        for (int n : {256, 1024, 8192}) {
            // Exponential averaging carries earlier frames into the final spectrum, so the one
            // comparison at the end also covers the frames before the last.
            const AnalyserSettings s = settingsOf(n, overlap, Averaging::Exponential, 3);
            Analyser whole(s);
            whole.feed(noise.data(), noise.data(), static_cast<int>(noise.size()));
            // One frame once n samples are in, then one per whole hop; the division drops a part
            // hop. With n = 1024 and a hop of 512 that is 1 + 18976 / 512 = 38.
            const long long expected = 1 + (static_cast<long long>(noise.size()) - n) / s.hop();
            EXPECT_EQ(whole.framesDone(), expected) << n << " at " << overlap << " %";
            for (int block : {1, 100, 512, 2048}) {
                Analyser pieces(s);
                for (size_t at = 0; at < noise.size(); at += static_cast<size_t>(block)) {
                    // The last block may be short: 20000 samples are 39 blocks of 512 and one of
                    // 32.
                    const int take = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), noise.size() - at));
                    pieces.feed(noise.data() + at, noise.data() + at, take);
                }
                ASSERT_EQ(pieces.framesDone(), expected);
                // Compares bytes, not values within a tolerance, so the arithmetic must not depend
                // on how the samples were split. One channel is enough here, as both are fed the
                // same noise.
                EXPECT_EQ(std::memcmp(pieces.power(0), whole.power(0), sizeof(float) * static_cast<size_t>(whole.bins())), 0)
                    << n << " at " << overlap << " % in blocks of " << block;
            }
        }
    }
}

TEST(Analyser, AveragingModes) {
    struct Case {
        Averaging averaging;
        int frames;
        std::vector<float> inputs;  // one bin's power, frame by frame
        double expected;
        int count;
        bool complete;
    };
    // The first frame, 0, starts the average. Each of the four frames of 1 then leaves e^(-1/4) of
    // the remaining distance, so e^-1 is left after them and the average reads about 0.632.
    const double tau4 = 1 - std::exp(-1.0);  // a step after 4 frames of T = 4
    // In the five-frame linear case the average is finished after four: (1 + 2 + 3 + 4) / 4 = 2.5.
    // The 100 after it changes neither the mean nor the count, and only this case ends complete.
    const Case cases[] = {
        {Averaging::Off, 8, {1, 5, 2}, 2, 3, false},
        {Averaging::Exponential, 4, {0, 1, 1, 1, 1}, tau4, 5, false},
        {Averaging::Linear, 4, {1, 2}, 1.5, 2, false},
        {Averaging::Linear, 4, {1, 2, 3, 4, 100}, 2.5, 4, true},
        {Averaging::PeakHold, 8, {1, 5, 2}, 5, 3, false},
    };
    for (const Case& c : cases) {
        SpectrumAverage average(1, c.averaging, c.frames);
        for (float p : c.inputs) average.add(&p);
        const std::string what(averagingWord(c.averaging));
        EXPECT_NEAR(average.power()[0], c.expected, 1e-6) << what;
        EXPECT_EQ(average.count(), c.count) << what;
        EXPECT_EQ(average.complete(), c.complete) << what;
        // After a reset the next frame must be taken whole, with no blend from zero or from old
        // values. For the finished linear average this also shows that it accepts frames again.
        average.reset();
        EXPECT_EQ(average.count(), 0) << what;
        const float after = 7;
        average.add(&after);
        EXPECT_EQ(average.power()[0], 7.0f) << what << " starts again after a reset";
    }
}

TEST(Analyser, BadSettingsAreRefusedWithOneLine) {
    struct Case {
        AnalyserSettings settings;
        const char* message;
    };
    AnalyserSettings good = settingsOf(8192, 75);
    // Changes one field of a copy of the good settings, so each case can be refused for one reason
    // only.
    auto with = [&](auto change) {
        AnalyserSettings s = good;
        change(s);
        return s;
    };
    const Case cases[] = {
        {with([](auto& s) { s.fftLength = 1000; }), "analyser.fft must be a power of two from 256 to 65536, not 1000"},
        {with([](auto& s) { s.fftLength = 131072; }), "analyser.fft must be a power of two from 256 to 65536, not 131072"},
        {with([](auto& s) { s.overlapPercent = 60; }), "analyser: the overlap must be 0, 50 or 75 %, not 60"},
        {with([](auto& s) { s.frames = 0; }), "analyser.frames must be a whole number from 1 to 10000, not 0"},
        {with([](auto& s) { s.rate = 44100; }), "analyser: the rate 44100 Hz is not 48000, 96000 or 192000"},
    };
    // The unchanged settings must pass first; otherwise the refusals below would not show that the
    // changed field caused them.
    EXPECT_TRUE(Analyser::make(good).ok());
    for (const Case& c : cases) {
        const auto made = Analyser::make(c.settings);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.message(), c.message);
    }
    // Smoothing belongs to the level options, not to AnalyserSettings, so it has its own check. 49
    // and 48 lie on either side of the upper limit.
    EXPECT_EQ(checkLevelOptions({LevelUnit::Dbfs, Weighting::Z, 49}).message(),
              "analyser.smoothing must be 0 (off) or N of 1/N octave from 1 to 48, not 49");
    EXPECT_TRUE(checkLevelOptions({LevelUnit::Dbfs, Weighting::Z, 48}).ok());
}

// A gap in the feed starts the history again: no frame spans it.
TEST(Analyser, AGapInTheFeedStartsTheHistoryAgain) {
    // A push of 512 samples fills one slot, so four pushes fill the ring and the fifth is dropped
    // whole, giving the 512 below.
    AnalyserFeed feed(4, 512);
    Analyser analyser(settingsOf(1024, 0));
    const auto noise = whiteNoise(512, 0.1, 3);
    feed.push(noise.data(), noise.data(), 512);
    for (int i = 0; i < 4; ++i) feed.push(noise.data(), noise.data(), 512);  // the last one finds the ring full
    EXPECT_EQ(feed.dropped(), 512u);
    EXPECT_EQ(drainInto(feed, analyser), 4);
    // The four slots hold 2048 samples, which make two frames of 1024 without overlap.
    EXPECT_EQ(analyser.framesDone(), 2);
    feed.push(noise.data(), noise.data(), 512);  // after the gap: half a frame
    EXPECT_EQ(drainInto(feed, analyser), 1);
    EXPECT_EQ(analyser.framesDone(), 2);
    feed.push(noise.data(), noise.data(), 512);
    EXPECT_EQ(drainInto(feed, analyser), 1);
    EXPECT_EQ(analyser.framesDone(), 3);
}

// dBFS and per hertz, weighted: a tone at a bin's centre.
TEST(Analyser, LevelsInEachUnitAndWeighting) {
    const int rate = 48000, n = 4096;
    const double binHz = static_cast<double>(rate) / n;
    // A whole number of bins puts the tone at the top of the window's main lobe, so its level
    // needs no correction for lying between bins.
    const int bin = 85;  // 996 Hz
    AnalyserSettings s = settingsOf(n, 0);
    s.window = AnalysisWindow::Hann;
    const auto power = onePower(sine(n, bin * binHz, rate, 0.5), rate, s.window);
    SpectrumLevels levels(s);
    std::vector<float> out(power.size());
    struct Case {
        LevelOptions options;
        double expected;
    };
    // 1.5 bins is the equivalent noise bandwidth of the Hann window, here about 17.6 Hz. It holds
    // for that window only, so it must change along with s.window.
    const double bandwidthHz = 1.5 * binHz;
    // The per-hertz case divides the squared amplitude by 2, giving the mean square, and by the
    // bandwidth: -6.02 - 15.46 = about -21.48 dB. The weighted cases add the weighting at the
    // tone's own frequency.
    const Case cases[] = {
        {{LevelUnit::Dbfs, Weighting::Z, 0}, 20 * std::log10(0.5)},
        {{LevelUnit::Dbfs, Weighting::A, 0}, 20 * std::log10(0.5) + weightingDb(Weighting::A, bin * binHz)},
        {{LevelUnit::Dbfs, Weighting::C, 0}, 20 * std::log10(0.5) + weightingDb(Weighting::C, bin * binHz)},
        {{LevelUnit::PerHertz, Weighting::Z, 0}, 20 * std::log10(0.5) - 10 * std::log10(2 * bandwidthHz)},
    };
    for (const Case& c : cases) {
        levels.levels(power.data(), c.options, out.data());
        EXPECT_NEAR(out[bin], c.expected, 1e-3) << weightingWord(c.options.weighting);
    }
}

TEST(Analyser, APeakBelowOneBinSaysSo) {
    struct Case {
        int rate, n;
        double hz;
        double phase;
        bool below;
    };
    // At 96000/512 a bin is 187.5 Hz, so 20.7 Hz is about a ninth of a bin. So near 0 Hz the tone
    // overlaps its mirror image and the spectrum's shape changes with the phase, hence several
    // phases. A tone at exactly one bin still counts as below; 1000 Hz, at 5.3 bins, does not.
    const Case cases[] = {
        {96000, 512, 20.7, 0.0, true}, {96000, 512, 20.7, 1.57, true}, {96000, 512, 20.7, 3.0, true},
        {48000, 1024, 0.0, 1.0, true}, {96000, 512, 187.5, 0.5, true},  // one bin
        {96000, 512, 1000, 0.3, false}, {48000, 8192, 1000.7, 2.0, false}, {192000, 256, 3000, 0.1, false},
    };
    for (const Case& c : cases) {
        const auto power = onePower(sine(c.n, c.hz, c.rate, 0.5, c.phase), c.rate, AnalysisWindow::Hann);
        const double binHz = static_cast<double>(c.rate) / c.n;
        const SpectrumPeak peak = findPeak(power.data(), static_cast<int>(power.size()), binHz, AnalysisWindow::Hann);
        ASSERT_TRUE(peak.found);
        EXPECT_EQ(peak.belowResolution, c.below) << c.hz << " Hz at " << c.rate << "/" << c.n << ", phase " << c.phase;
        // A peak below resolution reads a fixed 1.5 bins whatever the tone, 281.25 Hz at
        // 96000/512. That value is compared with no tolerance, while a resolved peak may be off by
        // a tenth of a bin.
        const double expectedHz = c.below ? 1.5 * binHz : c.hz;
        EXPECT_NEAR(peak.hz, expectedHz, c.below ? 0.0 : 0.1 * binHz) << c.hz << " Hz";
    }
    // 129 bins are those of a 256-point FFT. With no power in them there is no peak to report, so
    // found must be false.
    const std::vector<float> silence(129, 0.0f);
    EXPECT_FALSE(findPeak(silence.data(), 129, 187.5, AnalysisWindow::Hann).found);
}

}  // namespace
}  // namespace scopelab
