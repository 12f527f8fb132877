// The analyser as the front ends run it and the two pictures made from it:
// the LiveAnalyser takes the input only while on and starts again when its
// rate or computation changes; the spectrogram's cached columns give the
// picture a fresh drawing gives; the spectrum view's analyser trace sits on
// its scale and reads the levels it shows.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/analyser_trace.h"
#include "views/live_analyser.h"
#include "views/spectrogram_view.h"

namespace scopelab {
namespace {

// Feeds `seconds` of a sine of `amplitude` on the left (half of it on the
// right), its frequency gliding from `fromHz` to `toHz`, in blocks of 512.
void feedTone(LiveAnalyser& a, int rate, double seconds, double fromHz, double toHz, float amplitude, double& phase) {
    const int blocks = static_cast<int>(seconds * rate / 512);
    std::vector<float> left(512), right(512);
    for (int b = 0; b < blocks; ++b) {
        const double hz = fromHz + (toHz - fromHz) * b / std::max(1, blocks - 1);
        for (int j = 0; j < 512; ++j) {
            phase += 2 * std::numbers::pi * hz / rate;
            left[static_cast<size_t>(j)] = amplitude * static_cast<float>(std::sin(phase));
            right[static_cast<size_t>(j)] = 0.5f * left[static_cast<size_t>(j)];
        }
        a.input(left.data(), right.data(), 512, rate);
        a.update(rate);
    }
}

TEST(LiveAnalyser, TakesTheInputOnlyWhileOnAndStartsAgainWhenItsComputationChanges) {
    LiveAnalyser a;
    double phase = 0;
    feedTone(a, 48000, 0.5, 1000, 1000, 0.1f, phase);
    EXPECT_FALSE(a.ready());
    EXPECT_EQ(a.frames(), 0);

    a.setOn(true);
    feedTone(a, 48000, 1.0, 1000, 1000, 0.1f, phase);
    ASSERT_TRUE(a.ready());
    EXPECT_EQ(a.rate(), 48000);
    EXPECT_GT(a.frames(), 5);
    EXPECT_NEAR(a.peak(0).hz, 1000, 48000.0 / 8192);
    const uint64_t built = a.generation();

    // What only changes the reading keeps the frames; what changes the
    // computation or the rate starts afresh.
    LiveAnalyserSettings s = a.settings();
    s.levels.smoothing = 3;
    s.topDb = -20;
    ASSERT_TRUE(a.setSettings(s).ok());
    a.update(48000);
    EXPECT_EQ(a.generation(), built);
    EXPECT_GT(a.frames(), 5);
    s.analysis.fftLength = 4096;
    ASSERT_TRUE(a.setSettings(s).ok());
    a.update(48000);
    EXPECT_NE(a.generation(), built);
    EXPECT_EQ(a.bins(), 2049);
    EXPECT_EQ(a.frames(), 0);
    a.update(96000);
    EXPECT_EQ(a.rate(), 96000);
    EXPECT_DOUBLE_EQ(a.binHz(), 96000.0 / 4096);

    // A bad setting is refused whole.
    LiveAnalyserSettings bad = a.settings();
    bad.analysis.fftLength = 1000;
    bad.levels.smoothing = 6;
    EXPECT_FALSE(a.setSettings(bad).ok());
    EXPECT_EQ(a.settings().analysis.fftLength, 4096);
    EXPECT_EQ(a.settings().levels.smoothing, 3);
}

TEST(SpectrogramView, CachedColumnsGiveThePictureAFreshDrawingGives) {
    for (const bool logAxis : {true, false}) {
        SCOPED_TRACE(logAxis ? "log" : "linear");
        LiveAnalyser a;
        a.setOn(true);
        LiveAnalyserSettings s = a.settings();
        s.analysis.fftLength = 2048;
        s.analysis.overlapPercent = 75;
        ASSERT_TRUE(a.setSettings(s).ok());
        SpectrogramScale scale;
        scale.floorDb = -120;
        scale.ceilingDb = 0;
        scale.logAxis = logAxis;
        a.setSpectrogramScale(scale);
        SpectrogramView drawn(a, Rect{0, 0, 300, 100});
        drawn.setPixelScale(2);
        testing::RecordingPainter painter;
        double phase = 0;
        // Drawn after every piece, while the tone glides and the rows scroll.
        for (int piece = 0; piece < 12; ++piece) {
            feedTone(a, 48000, 0.5, 200 + 1500 * piece, 300 + 1500 * piece, 0.3f, phase);
            drawn.drawRect(painter);
        }
        SpectrogramView fresh(a, Rect{0, 0, 300, 100});
        fresh.setPixelScale(2);
        fresh.drawRect(painter);
        ASSERT_EQ(drawn.imageWidth(), 600);
        ASSERT_EQ(drawn.imageHeight(), 200);
        EXPECT_EQ(drawn.firstColumn(), fresh.firstColumn());
        EXPECT_EQ(drawn.pixels(), fresh.pixels());

        // The axis maps both ways, and the cursor reads the newest tone's level there.
        for (double hz : {500.0, 3000.0, 15000.0}) EXPECT_NEAR(drawn.hzAt(drawn.yOf(hz)), hz, 1e-6 * hz);
        const std::optional<SpectrogramReading> r = drawn.readAt(299.5, drawn.yOf(200 + 1500 * 11 + 100));
        ASSERT_TRUE(r.has_value());
        EXPECT_LT(r->secondsAgo, 0.2);
        EXPECT_NEAR(r->dBFS, 20 * std::log10(0.3), 2.0);  // Hann between bins: within 1.5 dB
        EXPECT_FALSE(drawn.readAt(301, 50).has_value());
        EXPECT_FALSE(drawn.readAt(1, 50).has_value());  // no row that old yet
    }
}

// A column stands for some 14 rows here: a burst one row long shows in the
// column it falls in, wherever it falls among its rows, drawn as the rows come.
TEST(SpectrogramView, AColumnShowsTheLoudestOfItsRows) {
    const int rate = 48000, n = 2048;  // at 0 % overlap one row a frame, 2048 samples
    const double hz = 100.0 * rate / n;  // a bin's centre
    for (int offset : {0, 3, 7, 13}) {
        SCOPED_TRACE(offset);
        LiveAnalyser a;
        a.setOn(true);
        LiveAnalyserSettings s = a.settings();
        s.analysis.fftLength = n;
        s.analysis.overlapPercent = 0;
        ASSERT_TRUE(a.setSettings(s).ok());
        a.update(rate);  // built before the first block, so that the frames start with it
        SpectrogramView view(a, Rect{0, 0, 100, 100});
        testing::RecordingPainter painter;
        std::vector<float> silence(512, 0.0f), burst(512);
        auto feed = [&](const std::vector<float>& block) {
            a.input(block.data(), block.data(), 512, rate);
            a.update(rate);
            view.drawRect(painter);
        };
        for (int row = 0; row < 40 + offset; ++row)
            for (int q = 0; q < 4; ++q) feed(silence);
        for (int j = 0; j < 4 * 512; ++j) {
            const float v = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * j / rate));
            burst[static_cast<size_t>(j % 512)] = v;
            if (j % 512 == 511) feed(burst);
        }
        for (int row = 0; row < 40; ++row)
            for (int q = 0; q < 4; ++q) feed(silence);
        ASSERT_EQ(a.history(0)->added(), static_cast<uint64_t>(81 + offset));

        // The pixel row of the tone differs from the top row (silence, or no
        // row yet) in one column only, the burst's.
        const int w = view.imageWidth();
        const int py = static_cast<int>(view.height() - view.yOf(hz));
        int bright = 0, at = -1;
        for (int x = 0; x < w; ++x) {
            const auto pixel = [&](int y) { return view.pixels()[static_cast<size_t>(y * w + x)]; };
            if (pixel(py) != pixel(0)) ++bright, at = x;
        }
        EXPECT_EQ(bright, 1);
        // The cursor reads the burst's level there.
        const double x = ((at - view.firstColumn() + w) % w + 0.5) * view.width() / w;
        const std::optional<SpectrogramReading> r = view.readAt(x, view.yOf(hz));
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->dBFS, 20 * std::log10(0.3), 0.05);
    }
}

TEST(AnalyserTrace, SitsOnTheAnalysersScaleAndReadsWhatItShows) {
    LiveAnalyser a;
    a.setOn(true);
    LiveAnalyserSettings s = a.settings();
    s.analysis.window = AnalysisWindow::FlatTop;
    s.topDb = 0;
    s.rangeDb = 100;
    ASSERT_TRUE(a.setSettings(s).ok());
    double phase = 0;
    feedTone(a, 48000, 1.0, 1000, 1000, 0.1f, phase);

    AnalyserTrace trace(600, 320);
    trace.build(a, 10, 24000);
    EXPECT_DOUBLE_EQ(trace.bottomDb(), -100);
    float highest = 0;
    for (const PathElement& e : trace.trace(0).elements()) highest = std::max(highest, e.y);
    EXPECT_NEAR(highest, 0.8 * 320, 0.01 * 320 / 100);  // -20 dBFS, within the flat-top's 0.01 dB
    const double x = std::log(1000.0 / 10) / std::log(24000.0 / 10) * 600;
    const AnalyserReading r = trace.readAt(x);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.hz, 1000, 1e-6);
    EXPECT_NEAR(r.left, -20, 0.01);
    EXPECT_NEAR(r.right, -20 + 20 * std::log10(0.5), 0.01);
    EXPECT_NE(trace.peakTexts()[0].find("-20.00 dBFS"), std::string::npos) << trace.peakTexts()[0];
    EXPECT_NE(trace.resolutionText().find("noise bandwidth 22.3 Hz"), std::string::npos) << trace.resolutionText();

    // A range reaching below -200 dBFS stops there; a tone below one and a
    // half bins is named so (Hann: the flat-top's wide top would put it
    // further up).
    s.analysis.window = AnalysisWindow::Hann;
    s.topDb = -50;
    s.rangeDb = 200;
    s.analysis.fftLength = 256;
    ASSERT_TRUE(a.setSettings(s).ok());
    feedTone(a, 48000, 0.3, 120, 120, 0.1f, phase);
    trace.build(a, 10, 24000);
    EXPECT_DOUBLE_EQ(trace.bottomDb(), -200);
    EXPECT_NE(trace.peakTexts()[0].find("below resolution (under 281 Hz)"), std::string::npos) << trace.peakTexts()[0];
}

}  // namespace
}  // namespace scopelab
