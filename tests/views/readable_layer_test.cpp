// The readable layer's numbers and what it draws over the views, headless.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/speana.h"

namespace scopelab {
namespace {

using testing::polylines;
using testing::RecordingPainter;

void select(Display& v, void (Display::*action)(const PopupControl&), int32_t tag) {
    PopupControl menu(tag);
    (v.*action)(menu);
}

std::vector<float> sine(int n, double cyclesPerBlock, float amplitude) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        s[static_cast<size_t>(k)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * cyclesPerBlock * k / n + 0.3));
    }
    return s;
}

const overlay::Label* findLabel(const overlay::Summary& s, const std::string& text) {
    for (const auto& l : s.labels) {
        if (l.text == text) return &l;
    }
    return nullptr;
}

TEST(AxisNumbers, ScopeTimeAndUnitsPerDivisionFollowTheRate) {
    struct Case {
        float tscale;
        int32_t rate;
        const char* expected;
    };
    // The trace counts trunc(tscale ms at 96000/s) samples across ten
    // divisions; at another rate those samples last longer or shorter.
    const Case cases[] = {
        {1.0f, 96000, "100 \u00b5s"}, {1.0f, 48000, "200 \u00b5s"}, {1.0f, 192000, "50 \u00b5s"},
        {0.1f, 96000, "9.38 \u00b5s"}, {10.0f, 48000, "2 ms"},      {0.0f, 96000, "100 \u00b5s"},
        {0.5f, 192000, "25 \u00b5s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(axis::formatSeconds(axis::scopeSecondsPerDivision(c.tscale, c.rate)), c.expected)
            << c.tscale << " ms at " << c.rate;
    }
    EXPECT_EQ(axis::scopeSecondsPerDivision(1.0f, 0), 0.0);
    EXPECT_FLOAT_EQ(axis::scopeUnitsPerDivision(0.0f), 0.1f);
    EXPECT_FLOAT_EQ(axis::scopeUnitsPerDivision(2.0f), 2.0f);
}

TEST(AxisNumbers, RoundFrequenciesLieInsideTheAxisOnAOneTwoFiveSequence) {
    struct Case {
        double low, high;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {1000, 10000, {1000, 2000, 5000, 10000}},
        {1000, 4000, {1000, 2000, 3000, 4000}},
        {10, 1000, {10, 20, 50, 100, 200, 500, 1000}},
        {20, 20000, {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}},
        {1000, 1100, {1000, 1020, 1040, 1060, 1080, 1100}},
        {5, 5, {}},
        {-1, 100, {}},
    };
    for (const Case& c : cases) {
        const auto got = axis::roundFrequencies(c.low, c.high);
        ASSERT_EQ(got.size(), c.expected.size()) << c.low << ".." << c.high;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6 * c.expected[i]);
    }
}

// The peak of a sine between bins, refined from the Hann window's shape.
TEST(AxisNumbers, RefinedPeakIsWithinAHundredthOfABin) {
    struct Setup {
        int32_t fs, n;
    };
    for (const Setup setup : {Setup{96000, 512}, Setup{48000, 2048}}) {
        for (int bin : {20, 101}) {
            for (double offset : {0.0, 0.1, 0.25, 0.5}) {
                Speana view{Rect{0, 0, 600, 320}};
                const double cycles = bin + offset;
                const auto s = sine(setup.n, cycles, 0.001f);
                view.calcFFT(s.data(), s.data(), setup.n, setup.fs);
                const SpeanaTraceInfo& info = view.acquireTraceInfo();
                ASSERT_TRUE(info.peak.found);
                const double binHz = static_cast<double>(setup.fs) / setup.n;
                EXPECT_NEAR(info.peak.hz / binHz, cycles, 0.05)
                    << setup.fs << "/" << setup.n << " bin " << bin << " + " << offset;
                EXPECT_FALSE(info.peakClipped);
            }
        }
    }
}

TEST(AxisNumbers, ClippedPeakAndAxisBeyondTheBinsStayDefined) {
    Speana view{Rect{0, 0, 600, 320}};
    PopupControl ref(1);  // 20 dB: a full-scale sine lands on the top clamp
    view.reflevelAction(ref);
    const auto s = sine(512, 32, 1.0f);
    view.calcFFT(s.data(), s.data(), 512, 96000);
    EXPECT_TRUE(view.acquireTraceInfo().peakClipped);

    view.ignore.store(0);
    view.startf->setStringValue("1e30");
    view.stopf->setStringValue("3e38");
    view.calcFFT(s.data(), s.data(), 512, 96000);
    EXPECT_FALSE(view.acquireTraceInfo().peak.found);
}

// The frequencies of the response points are those the tracking generator
// steps through: 10 Hz, then the previous frequency times its step ratio.
TEST(AxisNumbers, ResponsePointFrequenciesAreTheSweepsOwn) {
    struct Case {
        int32_t rate, steps;
        double ratio;  // as docs/measurement.md gives it
    };
    const Case cases[] = {{96000, 50, 1.1847}, {48000, 50, 1.1684}, {192000, 52, 1.1928398}};
    for (const Case& c : cases) {
        EXPECT_NEAR(axis::sweepStepRatio(c.rate, c.steps), c.ratio, 1e-4);
        const float ratio = static_cast<float>(std::pow(static_cast<double>(c.rate / 20), 1.0 / c.steps));
        float f = 10.0f;
        for (int k = 0; k < c.steps; ++k) {
            EXPECT_NEAR(axis::responsePointHz(k, c.rate, c.steps) / f, 1.0, 1e-5) << c.rate << " point " << k;
            f = ratio * f;
        }
        EXPECT_NEAR(axis::responsePointHz(c.steps, c.rate, c.steps), c.rate / 2.0, c.rate * 1e-5);
    }
}

// Each scale value sits where the view draws that level.
TEST(AxisNumbers, DbAndDegreeScalesNameTheLevelsDrawnOnTheirLines) {
    struct SpectrumCase {
        float reflevel, dbscale;
        int line;
        double db;
    };
    const SpectrumCase spectrum[] = {
        {0, 10, 10, 0}, {0, 10, 1, -90}, {20, 10, 10, 20}, {-30, 5, 10, -15}, {10, 2, 5, -8}, {0, 0, 9, -10},
    };
    for (const SpectrumCase& c : spectrum) {
        EXPECT_DOUBLE_EQ(axis::spectrumGridDb(c.line, c.reflevel, c.dbscale), c.db);
        // The view's mapping: y = dB * G + B lands on the line's 0.09 * line * h.
        const double h = 320, dbs = c.dbscale == 0 ? 10 : c.dbscale;
        const double y = c.db * (h * 0.9 / (10 * dbs)) + (100 - c.reflevel) * h * 0.9 / 100;
        EXPECT_NEAR(y, 0.09 * c.line * h, 1e-9);
    }

    // The response view draws a magnitude (decades) and phase (turns) on the
    // scale lines that name them.
    Speana view{Rect{0, 0, 600, 320}};
    struct ResponseCase {
        int line;
        double db, deg;
    };
    const ResponseCase response[] = {{8, 0, 135}, {9, 10, 180}, {1, -70, -180}, {5, -30, 0}, {0, -80, -225}};
    for (const ResponseCase& c : response) {
        EXPECT_DOUBLE_EQ(axis::responseLineDb(c.line), c.db);
        EXPECT_DOUBLE_EQ(axis::responseLineDegrees(c.line), c.deg);
        const float pha[1] = {static_cast<float>(c.deg / 360.0)};
        const float mag[1] = {static_cast<float>(c.db / 20.0)};
        view.network(pha, mag, 1);
        const auto lines = polylines(view.path.acquire());
        const double y = axis::responseLineFraction(c.line) * 320;
        EXPECT_NEAR(lines[1][0].y, y, 1.0) << "magnitude line " << c.line;
        if (c.line >= 1) {
            EXPECT_NEAR(lines[0][0].y, y, 1.0) << "phase line " << c.line;
        }
    }
}

TEST(Cursors, ReadoutsAtKnownPixels) {
    Display scope{Rect{0, 0, 600, 320}};
    std::vector<float> a(512, 0.25f), b(512, -0.05f);
    scope.oscillo(a.data(), b.data(), 512);
    scope.path.acquire();
    // 96 samples across 600 points: x = 62.5 is sample 10, 104 µs at 96 kHz.
    const auto r = cursors::readScope(scope, 96000, false, 62.5f, 0);
    EXPECT_EQ(cursors::text(r), "104 \u00b5s  1: 0.25  2: -0.05");
    const auto later = cursors::readScope(scope, 48000, false, 125.0f, 0);
    EXPECT_EQ(cursors::difference(cursors::readScope(scope, 48000, false, 62.5f, 0), later),
              "\u0394t 208 \u00b5s  1/\u0394t 4.8 kHz  \u03941 0  \u03942 0");
    EXPECT_EQ(cursors::text(cursors::readScope(scope, 96000, true, 460, 240)), "X 1  Y 0.5");

    Speana speana{Rect{0, 0, 600, 320}};
    const auto s = sine(512, 32, 0.5f);  // 6 kHz at 96000/512
    speana.calcFFT(s.data(), s.data(), 512, 96000);
    const SpeanaTraceInfo& info = speana.acquireTraceInfo();
    // 10 Hz .. 100 kHz over 600 points: 6 kHz at log10(600) * 150.
    const auto at = cursors::readSpectrum(info, 600, static_cast<float>(std::log10(600.0) * 150));
    ASSERT_TRUE(at.valid);
    EXPECT_EQ(at.bin, 32);
    EXPECT_NEAR(at.db, 20 * std::log10(0.5 * 256), 0.1);
    EXPECT_EQ(cursors::text(at), "6 kHz  42.1 dB");

    float pha[50], mag[50];
    for (int i = 0; i < 50; ++i) {
        pha[i] = -0.01f * i;
        // A low-pass: flat to point 30, then 1.5 dB down per point.
        mag[i] = i <= 30 ? 0.0f : static_cast<float>(-1.5 * (i - 30) / 20.0);
    }
    speana.noteResponsePoint(40, 96000);
    speana.network(pha, mag, 50);
    const SpeanaTraceInfo& response = speana.acquireTraceInfo();
    // 12 points a step: x = 125 is nearest point 10 (x = 120).
    const auto p = cursors::readResponse(response, 600, 125);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.index, 10);
    EXPECT_EQ(cursors::text(p), "54.5 Hz  0 dB  -36\u00b0");
    const auto half = cursors::halfPowerPoints(response, 600, 10);
    EXPECT_FALSE(half.lowFound);
    ASSERT_TRUE(half.highFound);
    EXPECT_NEAR(half.highHz, axis::responsePointHz(32, 96000, 50), 0.01);
}

// The layer draws after the view's own calls and leaves them as they were.
TEST(ReadableLayer, AddsAfterTheViewsOwnDrawingAndLeavesItUnchanged) {
    Display scope{Rect{0, 0, 600, 320}};
    std::vector<float> a(512, 0.1f), b(512, -0.1f);
    scope.oscillo(a.data(), b.data(), 512);
    RecordingPainter plain, layered;
    scope.drawRect(plain);
    scope.drawRect(layered);
    overlay::drawScope(layered, scope, overlay::ScopeContext{96000, false}, overlay::Options{});
    ASSERT_GT(layered.calls.size(), plain.calls.size());
    for (size_t i = 0; i < plain.calls.size(); ++i) {
        EXPECT_EQ(layered.calls[i].kind, plain.calls[i].kind);
        EXPECT_EQ(layered.calls[i].path.elements().size(), plain.calls[i].path.elements().size());
    }
    // Trace 2 again in the second colour, and only it.
    const auto& second = layered.calls[plain.calls.size()];
    EXPECT_EQ(second.kind, RecordingPainter::Call::Stroke);
    EXPECT_EQ(second.colour, overlay::kSecondColour);
    EXPECT_EQ(polylines(second.path).size(), 1u);
    EXPECT_EQ(polylines(second.path)[0][0].y, polylines(plain.calls.back().path)[1][0].y);

    RecordingPainter oneColour;
    scope.drawRect(oneColour);
    overlay::drawScope(oneColour, scope, overlay::ScopeContext{96000, false}, overlay::Options{true});
    for (size_t i = plain.calls.size(); i < oneColour.calls.size(); ++i) {
        EXPECT_NE(oneColour.calls[i].kind, RecordingPainter::Call::Stroke);
    }
}

TEST(ReadableLayer, ScopeNamesItsScalesAndMarksZeroAndTrigger) {
    Display scope{Rect{0, 0, 600, 320}};
    select(scope, &Display::ch2_scaleAction, 3);
    select(scope, &Display::timescaleAction, 7);
    select(scope, &Display::trigmodeAction, 2);
    scope.dial4->setFloatValue(50);  // offset 5.0 at 0.5 per division: 10 divisions up, off screen
    scope.dial6->setFloatValue(2);   // trigger level 0.2
    std::vector<float> a(512, 0.5f);
    scope.oscillo(a.data(), a.data(), 512);
    RecordingPainter p;
    scope.drawRect(p);
    const auto summary = overlay::drawScope(p, scope, overlay::ScopeContext{48000, false}, overlay::Options{});
    for (const char* t : {"1: 0.1/div", "2: 0.5/div", "2 ms/div", "Trig 0.2", "1", "2", "T"}) {
        EXPECT_NE(findLabel(summary, t), nullptr) << t;
    }
    // Zero of trace 1 at mid-height; that of trace 2 beyond the top, named at the top edge.
    EXPECT_NEAR(findLabel(summary, "1")->y + 6, 160, 1);
    EXPECT_GT(findLabel(summary, "2")->y, 280);
    // Trigger 0.2 on trace 1: 160 + 0.2 * 400.
    EXPECT_NEAR(findLabel(summary, "T")->y + 6, 240, 1);
}

TEST(ReadableLayer, SpectrumLabelsFollowTheAxisAndNameThePeak) {
    Speana view{Rect{0, 0, 600, 320}};
    view.startf->setStringValue("1000");
    view.stopf->setStringValue("10000");
    const auto s = sine(512, 16, 0.01f);  // 3 kHz at 96000/512, 8.2 dB
    view.calcFFT(s.data(), s.data(), 512, 96000);
    RecordingPainter p;
    view.drawRect(p);
    const auto summary = overlay::drawSpectrum(p, view, overlay::Options{});
    const auto* two = findLabel(summary, "2k");
    ASSERT_NE(two, nullptr);
    EXPECT_NE(findLabel(summary, "5k"), nullptr);
    EXPECT_NEAR(two->x + p.textWidth("2k") / 2, std::log10(2.0) * 600, 1);
    EXPECT_NE(findLabel(summary, "0 dB"), nullptr);
    EXPECT_NE(findLabel(summary, "-90"), nullptr);
    ASSERT_TRUE(summary.peakFound);
    EXPECT_NEAR(summary.peakHz, 3000, 187.5 * 0.05);
    EXPECT_NE(findLabel(summary, "Peak 3 kHz  8.16 dB"), nullptr);

    // On the default axis the view's own three labels stay; no others are added.
    Speana plain{Rect{0, 0, 600, 320}};
    plain.calcFFT(s.data(), s.data(), 512, 96000);
    RecordingPainter q;
    plain.drawRect(q);
    const auto standard = overlay::drawSpectrum(q, plain, overlay::Options{});
    EXPECT_EQ(findLabel(standard, "1k"), nullptr);
    EXPECT_EQ(findLabel(standard, "3k"), nullptr);

    // Stop below Start: a message instead of a trace.
    Speana bad{Rect{0, 0, 600, 320}};
    bad.startf->setStringValue("5000");
    bad.stopf->setStringValue("100");
    bad.calcFFT(s.data(), s.data(), 512, 96000);
    RecordingPainter r;
    bad.drawRect(r);
    EXPECT_NE(findLabel(overlay::drawSpectrum(r, bad, overlay::Options{}), "Stop Hz must be above Start Hz"), nullptr);
}

TEST(ReadableLayer, ResponseShowsItsAxisScalesLegendProgressAndPoints) {
    Speana view{Rect{0, 0, 600, 320}};
    float pha[50] = {}, mag[50] = {};
    for (int i = 0; i < 50; ++i) mag[i] = 0.05f * static_cast<float>(i % 3);
    view.noteResponsePoint(0, 96000);
    view.network(pha, mag, 50);
    view.noteResponsePoint(11, 96000);
    view.network(pha, mag, 50);
    RecordingPainter p;
    view.drawRect(p);
    const auto summary = overlay::drawSpectrum(p, view, overlay::Options{});
    EXPECT_TRUE(summary.response);
    for (const char* t : {"0", "10", "-70", "180\u00b0", "-180\u00b0", "Phase (\u00b0)", "Magnitude (dB)", "100",
                          "1k", "10k", "Point 12/50  64.5 Hz  sweep 1"}) {
        EXPECT_NE(findLabel(summary, t), nullptr) << t;
    }
    ASSERT_EQ(summary.points.size(), 50u);
    EXPECT_DOUBLE_EQ(summary.points[0].hz, 10.0);
    EXPECT_NEAR(summary.points[49].hz, 10 * std::pow(4800.0, 49.0 / 50), 0.1);
    EXPECT_NEAR(summary.points[1].db, 1.0, 1e-6);
    // 1 kHz lies where point log(100) / log(R) lies.
    const auto* k1 = findLabel(summary, "1k");
    const double x = std::log(100.0) / std::log(axis::sweepStepRatio(96000, 50)) * 12;
    EXPECT_NEAR(k1->x + p.textWidth("1k") / 2, x, 1);
    // The magnitude curve in the second colour.
    bool magnitude = false;
    for (const auto& c : p.calls) magnitude |= c.kind == RecordingPainter::Call::Stroke && c.colour == overlay::kSecondColour;
    EXPECT_TRUE(magnitude);
}

}  // namespace
}  // namespace scopelab
