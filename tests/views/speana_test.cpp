// Geometry of the spectrum-analyser view, headless.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/speana.h"

namespace scopelab {
namespace {

using testing::polylines;
using testing::RecordingPainter;

// A whole number of cycles per block puts the tone exactly on a bin: 32 cycles over 512 samples is
// bin 32. The trace starts at bin 1, so the tests read that bin at index 31.
std::vector<float> sine(int n, double cyclesPerBlock, float amplitude) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        s[static_cast<size_t>(k)] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * cyclesPerBlock * k / n));
    }
    return s;
}

// Each test gets a fresh view with its default controls, so settings chosen in one test don't
// reach another.
struct SpeanaTest : ::testing::Test {
    Speana view{Rect{0, 0, 600, 320}};
    RecordingPainter painter;
    // Takes the redraw request before painting, so a later redrawRequested() speaks only of what
    // happened since. Paint call 3 carries the traces: it follows the grid calls and precedes the
    // three labels, so a change in paint order breaks this index.
    std::vector<std::vector<PathElement>> redraw() {
        painter.calls.clear();
        view.takeRedrawRequest();
        view.drawRect(painter);
        return polylines(painter.calls[3].path);
    }
    void select(void (Speana::*action)(const PopupControl&), int32_t tag) {
        PopupControl menu(tag);
        (view.*action)(menu);
    }
};

// The 49 polylines are the 10 level lines, then the 39 frequency lines from index 10 on.
TEST_F(SpeanaTest, GridHasTenLevelsAndThirtyNineLogLinesAndLabelsSitByTheDecades) {
    const auto lines = polylines(view.scale);
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_FLOAT_EQ(lines[0][0].y, static_cast<float>(320 * 0.9 / 10 + 1));
    EXPECT_FLOAT_EQ(lines[9][0].y, static_cast<float>(320 * 0.9 + 1));
    std::vector<float> xs;
    for (size_t i = 10; i < lines.size(); ++i) {
        EXPECT_FLOAT_EQ(lines[i][0].y, 32.0f);
        EXPECT_FLOAT_EQ(lines[i][1].y, 320.0f);
        xs.push_back(lines[i][0].x);
    }
    EXPECT_FLOAT_EQ(xs.front(), 0.0f);
    EXPECT_FLOAT_EQ(xs.back(), 600.0f);
    // x is 600 * log10(v) / 4, so a decade is 150 points wide. Lines that fall on the same place
    // are counted as drawn, and is_sorted accepts such equal neighbours.
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 150.0f), 1);  // v = 10
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 300.0f), 2);  // v = 100, twice
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 450.0f), 2);  // v = 1000, twice
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));

    view.drawRect(painter);
    ASSERT_EQ(painter.calls.size(), 7u);
    EXPECT_TRUE(painter.calls[2].dashed);
    EXPECT_EQ(painter.calls[4].text, "100");
    EXPECT_FLOAT_EQ(painter.calls[4].x, 126.0f);
    EXPECT_FLOAT_EQ(painter.calls[4].y, 3.0f);
    EXPECT_EQ(painter.calls[5].text, "1k");
    EXPECT_FLOAT_EQ(painter.calls[5].x, 288.0f);
    EXPECT_EQ(painter.calls[6].text, "10k");
    EXPECT_FLOAT_EQ(painter.calls[6].x, 432.0f);
}

TEST_F(SpeanaTest, PointCountsFollowTheBlockLength) {
    for (int n : {512, 1024, 2048}) {
        std::vector<float> s(static_cast<size_t>(n), 0.0f);
        view.calcFFT(s.data(), s.data(), n, 96000);
        const auto trace = redraw();
        ASSERT_EQ(trace.size(), 1u) << n;
        // Bin 0 has no place on a log axis, so 512 samples give bins 1 to 255.
        EXPECT_EQ(trace[0].size(), static_cast<size_t>(n / 2 - 1)) << n;
        // Silence draws the bottom line.
        for (const PathElement& e : trace[0]) ASSERT_FLOAT_EQ(e.y, 32.0f);
    }
}

TEST_F(SpeanaTest, DecadesLandAtQuarterHalfAndThreeQuarters) {
    // 51200 Hz over 512 samples: bin j is j * 100 Hz.
    std::vector<float> s(512, 0.0f);
    view.calcFFT(s.data(), s.data(), 512, 51200);
    const auto trace = redraw();
    EXPECT_FLOAT_EQ(trace[0][0].x, 150.0f);   // 100 Hz
    // Point i is bin i + 1, so index 9 is bin 10, 1 kHz: 600 * log10(1000 / 10) / 4 = 300.
    EXPECT_FLOAT_EQ(trace[0][9].x, 300.0f);   // 1 kHz
    EXPECT_FLOAT_EQ(trace[0][99].x, 450.0f);  // 10 kHz
}

// A unit sine on a bin of the 512-point transform has magnitude 512 / 2 = 256, and 20 * log10(256)
// = 48.2 dB.
TEST_F(SpeanaTest, UnitSineOnABinReads48DbAndLevelsMapByReferenceAndScale) {
    const auto tone = sine(512, 32, 1.0f);
    // At reference 20 dB and 10 dB per division, 48.2 dB is above the top.
    select(&Speana::reflevelAction, 1);
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    auto trace = redraw();
    // Levels above the top are clamped one point below the view's height of 320.
    EXPECT_FLOAT_EQ(trace[0][31].y, 319.0f);
    // At 20 dB per division the level is on screen: G = 1.44 points per dB,
    // B = 0.8 * 288.
    select(&Speana::dbscaleAction, 1);
    // The block is sent again after each selection so that the trace read back is built with the
    // new scale.
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    trace = redraw();
    const float y = trace[0][31].y;
    // Turns the height back into dB: 230.4 + 1.44 * 48.2 is about 299.8, clear of the clamp at
    // 319.
    EXPECT_NEAR((y - 230.4f) / 1.44f, 48.2f, 1.0f);
    select(&Speana::reflevelAction, 3);

    // 0 dB at 0.9 height, -80 dB at 0.18 height, below -88.9 dB on the bottom clamp.
    select(&Speana::dbscaleAction, 2);
    struct Case {
        float amplitude;
        float y;
    };
    // Amplitudes giving 0 dB and -80 dB at the bin: A * 256.
    const Case cases[] = {{1.0f / 256.0f, 288.0f}, {1e-4f / 256.0f, 57.0f}, {1e-5f / 256.0f, 32.0f}};
    // These settings give 2.88 points per dB: -80 dB lies at 288 - 230.4 = 57.6, and -100 dB would
    // reach 0 but stops at the clamp, 32.
    for (const Case& c : cases) {
        const auto t = sine(512, 32, c.amplitude);
        view.calcFFT(t.data(), t.data(), 512, 96000);
        trace = redraw();
        EXPECT_NEAR(trace[0][31].y, c.y, 1.0f) << c.amplitude;
    }
}

TEST_F(SpeanaTest, HoldFreezesTheSpectrumButNotResponses) {
    const auto tone = sine(512, 32, 1.0f);
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    const auto first = redraw();
    view.but_onAction();
    std::vector<float> silence(512, 0.0f);
    view.calcFFT(silence.data(), silence.data(), 512, 96000);
    // redraw() already took the earlier request, so false here shows that the held view ignored
    // the silent block.
    EXPECT_FALSE(view.redrawRequested());
    auto again = redraw();
    EXPECT_FLOAT_EQ(again[0][31].y, first[0][31].y);
    EXPECT_EQ(painter.calls.size(), 7u);  // grid and labels still painted

    std::vector<float> p = {0.0f, 0.5f, -0.5f}, q = {0.0f, -1.0f, 1.0f};
    view.network(p.data(), q.data(), 3);
    EXPECT_TRUE(view.redrawRequested());
    const auto curves = redraw();
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_FLOAT_EQ(curves[0][0].x, 0.0f);
    // Response points are spaced evenly, not by frequency: 600 / 3 = 200 apart.
    EXPECT_FLOAT_EQ(curves[0][1].x, 200.0f);
    EXPECT_FLOAT_EQ(curves[0][0].y, 176.0f);   // 0.55 height
    // Heights are cut to whole points: 32 + 115.2 + 144 = 291.2 becomes 291.
    EXPECT_FLOAT_EQ(curves[0][1].y, std::trunc(32.0 + (0.5f * (0.8f * 288.0f) + 144.0)));
    EXPECT_FLOAT_EQ(curves[1][0].y, std::trunc(32.0 + 230.4));  // 0.82 height
    EXPECT_FLOAT_EQ(curves[1][1].y, std::trunc(32.0 + (-1.0f * (288.0f * 0.2f) + 230.4)));
}

TEST_F(SpeanaTest, EmptyTracesWithARedrawForNoPointsShortBlocksAndUnusableAxes) {
    const auto tone = sine(512, 32, 1.0f);
    // The request is checked first because redraw() takes it. An empty trace must still ask for a
    // repaint, or the old curve would stay on screen.
    auto drawsNothing = [&](const char* what) {
        EXPECT_TRUE(view.redrawRequested()) << what;
        EXPECT_TRUE(redraw().empty()) << what;
    };
    view.network(tone.data(), tone.data(), 0);
    drawsNothing("network of 0 points");
    view.calcFFT(tone.data(), tone.data(), 3, 96000);
    drawsNothing("data length 3");
    view.calcFFT(tone.data(), tone.data(), 0, 96000);
    drawsNothing("data length 0");
    // A stop equal to the start leaves the log axis no width.
    view.stopf->setStringValue("10");
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    drawsNothing("stop at start");
    view.stopf->setStringValue("0");
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    drawsNothing("stop 0");
    view.stopf->setStringValue("abc");
    view.calcFFT(tone.data(), tone.data(), 512, 96000);
    drawsNothing("stop not a number");

    // An empty or zero start acts as 10.
    view.stopf->setStringValue("100000");
    // The stop is valid again by now, so only the start is under test; bin 1 is 100 Hz, a quarter
    // of the way across when the axis begins at 10.
    for (const char* start : {"", "0", "x"}) {
        view.startf->setStringValue(start);
        std::vector<float> s(512, 0.0f);
        view.calcFFT(s.data(), s.data(), 512, 51200);
        EXPECT_FLOAT_EQ(redraw()[0][0].x, 150.0f) << start;
    }
}

TEST_F(SpeanaTest, NanEndsTheTraceAndTablesIgnoreUnknownTags) {
    std::vector<float> s(512, 0.0f);
    // One NaN sample spreads through the transform to every bin, so the trace ends before its
    // first point.
    s[7] = std::numeric_limits<float>::quiet_NaN();
    view.calcFFT(s.data(), s.data(), 512, 96000);
    EXPECT_TRUE(redraw().empty());
    std::vector<float> p(4, std::numeric_limits<float>::infinity()), q(4, 0.0f);
    q[2] = std::numeric_limits<float>::quiet_NaN();
    view.network(p.data(), q.data(), 4);
    const auto curves = redraw();
    ASSERT_EQ(curves.size(), 2u);
    // An infinite height saturates at the largest int32_t when it is cut to a whole number.
    EXPECT_FLOAT_EQ(curves[0][0].y, static_cast<float>(std::numeric_limits<int32_t>::max()));
    // The NaN at index 2 ends this curve after points 0 and 1.
    EXPECT_EQ(curves[1].size(), 2u);

    select(&Speana::reflevelAction, 6);
    // Tag 7 is not in the table, so the value chosen by tag 6 must remain.
    select(&Speana::reflevelAction, 7);
    EXPECT_FLOAT_EQ(view.reflevel, -30.0f);
    select(&Speana::dbscaleAction, 5);
    select(&Speana::dbscaleAction, 6);
    EXPECT_FLOAT_EQ(view.dbscale, 1.0f);
}

}  // namespace
}  // namespace scopelab
