// The readable layer's numbers and what it draws over the views, headless.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "measure/precise_response.h"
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

// A precise response of the 96000 Hz sweep of 50 steps: point k measured at
// 1.001 times the frequency the trace gives it, at db(k) and deg(k); point
// `flagged` measured with too short a window, point `missing` not measured.
PreciseResponse preciseSweep(const std::function<double(int)>& db, const std::function<double(int)>& deg, int flagged,
                             int missing) {
    PreciseResponse p;
    p.available = true;
    p.rate = 96000, p.block = 512, p.steps = 50, p.complete = true;
    p.loopDelay = 512;
    for (int k = 0; k < 50; ++k) {
        if (k == missing) continue;
        PreciseRow row{k, 1.001 * axis::responsePointHz(k, 96000, 50), db(k), deg(k), 0};
        if (k == flagged) {
            row.flags = precise_flags::kShortWindow;
            p.flagged.push_back(row);
        } else {
            p.rows.push_back(row);
        }
    }
    return p;
}

// A response trace of 50 points at 96000 Hz: flat at 0 dB and 0 degrees.
void flatResponse(Speana& view) {
    const float pha[50] = {}, mag[50] = {};
    view.noteResponsePoint(20, 96000);
    view.network(pha, mag, 50);
}

// The strokes the layer made in `colour`.
std::vector<const RecordingPainter::Call*> strokesIn(const RecordingPainter& p, const Colour& colour) {
    std::vector<const RecordingPainter::Call*> out;
    for (const auto& c : p.calls)
        if (c.kind == RecordingPainter::Call::Stroke && c.colour == colour) out.push_back(&c);
    return out;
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
    EXPECT_EQ(cursors::text(at), "6 kHz  -6.0 dBFS  (42.1 dB)");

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

// With a precise response the cursors read its numbers at the point nearest
// the pointer, say when a point has none that are precise, and find the
// -3 dB points among its precise points at their measured frequencies.
// A response reading, or a difference of two, that rounds to zero at two
// decimals reads 0, as an exact zero does: a calibrated point's rounding is
// no figure.
TEST(Cursors, AResponseReadingNearZeroReadsZero) {
    struct Case {
        double db, deg;
        const char* text;
    };
    const Case cases[] = {{-1.84e-10, 3e-9, "1 kHz  0 dB  0\u00b0"},
                          {0.0049, -0.0049, "1 kHz  0 dB  0\u00b0"},
                          {0.006, -0.0123, "1 kHz  0.006 dB  -0.0123\u00b0"},
                          {-1.5, 180, "1 kHz  -1.5 dB  180\u00b0"}};
    for (const Case& c : cases) {
        cursors::ResponseReading r;
        r.valid = true;
        r.hz = 1000;
        r.db = c.db;
        r.deg = c.deg;
        EXPECT_EQ(cursors::text(r), c.text);
        // The difference from a point at 0 dB, 0 degrees reads the same way.
        cursors::ResponseReading origin = r;
        origin.db = 0;
        origin.deg = 0;
        const std::string reading = c.text;
        const std::string figures = reading.substr(reading.find("  ") + 2);
        const std::string db = figures.substr(0, figures.find(" dB"));
        const std::string deg = figures.substr(figures.find("dB  ") + 4, figures.find("\u00b0") - figures.find("dB  ") - 4);
        EXPECT_EQ(cursors::difference(origin, r), "\u0394f 0 Hz  \u0394dB " + db + "  \u0394\u00b0 " + deg);
    }
}

TEST(Cursors, ReadThePreciseResponseWhenGiven) {
    // Flat to point 30 with a peak at 20, then 1.5 dB down per point; the
    // trace (the readouts) stays flat at 0 dB and 0 degrees.
    auto db = [](int k) { return k == 20 ? 0.5 : (k <= 30 ? 0.0 : -1.5 * (k - 30)); };
    PreciseResponse precise = preciseSweep(db, [](int k) { return -0.5 * k; }, 31, 5);
    // Point 10 carries its uncertainty; point 40 is flagged for its own.
    for (auto row = precise.rows.begin(); row != precise.rows.end(); ++row) {
        if (row->index == 10) row->uncertaintyDb = 4e-4, row->uncertaintyDegrees = 3e-3;
        if (row->index == 40) {
            PreciseRow uncertain = *row;
            uncertain.flags = precise_flags::kUncertain;
            uncertain.uncertaintyDb = 0.02, uncertain.uncertaintyDegrees = HUGE_VAL;
            precise.flagged.push_back(uncertain);
            precise.rows.erase(row);
            break;
        }
    }
    Speana view{Rect{0, 0, 600, 320}};
    flatResponse(view);
    const SpeanaTraceInfo& info = view.acquireTraceInfo();
    auto hz = [](int k) { return 1.001 * axis::responsePointHz(k, 96000, 50); };

    struct Case {
        float x;
        int32_t index;
        cursors::ResponseReading::Source source;
        double db;
        const char* text;
    };
    using Source = cursors::ResponseReading::Source;
    const Case cases[] = {
        {125, 10, Source::kPrecise, 0.0, "54.5 Hz  0 dB  -5\u00b0  \u00b10.0004 dB \u00b10.003\u00b0"},
        {370, 31, Source::kFlagged, -1.5,
         "1.92 kHz  -1.5 dB  -15.5\u00b0  flagged: settled window shorter than one block"},
        {480, 40, Source::kFlagged, -15,
         "8.82 kHz  -15 dB  -20\u00b0  \u00b10.02 dB \u00b1\u221e\u00b0  flagged: uncertain (a longer fresp interval "
         "lowers the uncertainty)"},
        {62, 5, Source::kReadouts, 0.0, "23.3 Hz  0 dB  0\u00b0  readouts"},
    };
    for (const Case& c : cases) {
        const auto r = cursors::readResponse(info, 600, c.x, &precise);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.source, c.source) << c.index;
        EXPECT_DOUBLE_EQ(r.db, c.db);
        const double expectedHz = c.source == Source::kReadouts ? axis::responsePointHz(c.index, 96000, 50) : hz(c.index);
        EXPECT_DOUBLE_EQ(r.hz, expectedHz);
        EXPECT_EQ(cursors::text(r), c.text);
    }
    EXPECT_EQ(cursors::readResponse(info, 600, 125).source, Source::kTrace);
    EXPECT_EQ(cursors::difference(cursors::readResponse(info, 600, 125, &precise),
                                  cursors::readResponse(info, 600, 384, &precise)),
              "\u0394f 2.22 kHz  \u0394dB -3  \u0394\u00b0 -11");

    // From the highest precise point, 0.5 dB: 2.5 dB lower lies between 30
    // and 32 (31 is not precise), at 2.5 / 3 of the way on a log scale.
    EXPECT_EQ(cursors::highestPoint(info, &precise), 20);
    EXPECT_EQ(cursors::highestPoint(info), 0);
    const auto half = cursors::halfPowerPoints(info, 600, 20, &precise);
    ASSERT_TRUE(half.valid);
    EXPECT_DOUBLE_EQ(half.referenceHz, hz(20));
    EXPECT_DOUBLE_EQ(half.referenceDb, 0.5);
    EXPECT_FALSE(half.lowFound);
    ASSERT_TRUE(half.highFound);
    EXPECT_NEAR(half.highHz, hz(30) * std::pow(hz(32) / hz(30), 2.5 / 3), 1e-9);
    EXPECT_NEAR(half.highX, (30 + 2 * 2.5 / 3) * 12, 1e-3);
    EXPECT_FALSE(cursors::halfPowerPoints(info, 600, 31, &precise).valid);  // a flagged reference
    EXPECT_FALSE(cursors::halfPowerPoints(info, 600, 20).highFound);         // the flat readouts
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
    EXPECT_NE(findLabel(summary, "Peak 3 kHz  -40.0 dBFS  (8.16 dB)"), nullptr);
    // The dBFS scale: 0 dB of the view is 48.2 dB above a full-scale sine at
    // this length, so the round dBFS levels lie between its grid lines.
    EXPECT_NE(findLabel(summary, "-60"), nullptr);
    EXPECT_NE(findLabel(summary, "-50 dBFS"), nullptr);

    // On the default axis the view's own three labels are written again
    // centred on their lines, at any width; no others are added.
    for (double width : {600.0, 1920.0}) {
        Speana plain{Rect{0, 0, 600, 320}};
        plain.setFrameSize(width, 320);
        RecordingPainter first;
        plain.drawRect(first);  // takes the frame's width over
        plain.calcFFT(s.data(), s.data(), 512, 96000);
        RecordingPainter q;
        plain.drawRect(q);
        const auto standard = overlay::drawSpectrum(q, plain, overlay::Options{});
        for (const auto& [label, hz] : {std::pair{"100", 100.0}, {"1k", 1000.0}, {"10k", 10000.0}}) {
            const auto* l = findLabel(standard, label);
            ASSERT_NE(l, nullptr) << label;
            EXPECT_NEAR(l->x + q.textWidth(label) / 2, std::log10(hz / 10.0) * width / 4, 1) << label << " at " << width;
        }
        EXPECT_EQ(findLabel(standard, "3k"), nullptr);
    }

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


// Points the precise detector measured: its curves at the trace's x of each
// point on the layer's own scales, broken where it has no precise number and
// where the phase wraps; its numbers as the points'; the row with the loop
// delay and the calibration that was not applied. The trace stays as drawn.
TEST(ReadableLayer, PreciseResponseIsDrawnBesideTheTraceAndGivesThePoints) {
    auto db = [](int k) { return -20.0 + 0.5 * k; };
    auto deg = [](int k) {
        const double d = 100.0 - 12.0 * k;  // wraps between points 23 and 24
        return d <= -180.0 ? d + 360.0 : d;
    };
    PreciseResponse precise = preciseSweep(db, deg, 10, 40);
    precise.calibration = PreciseCalibration::kOtherPlan;
    precise.calibrationWhy = "the reference was taken at 48000 Hz, block 512, 50 steps";

    Speana view{Rect{0, 0, 600, 320}};
    flatResponse(view);
    RecordingPainter plain, layered;
    view.drawRect(plain);
    const auto readouts = overlay::drawSpectrum(plain, view, overlay::Options{});
    view.drawRect(layered);
    const auto summary = overlay::drawSpectrum(layered, view, overlay::Options{false, &precise});

    // The trace's two curves, as without the precise response.
    for (const Colour& c : {view.waveformColor, overlay::kSecondColour}) {
        const auto before = strokesIn(plain, c), after = strokesIn(layered, c);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(polylines(before[i]->path).size(), polylines(after[i]->path).size());
    }

    struct Curve {
        Colour colour;
        size_t pieces;
        std::function<double(int)> y;  // where point k belongs
    };
    const Curve curves[] = {
        {overlay::kPreciseMagnitudeColour, 3, [&](int k) { return 320 * (0.82 + 0.009 * db(k)); }},
        {overlay::kPrecisePhaseColour, 4, [&](int k) { return 320 * (0.55 + 0.72 * deg(k) / 360); }},
    };
    for (const Curve& c : curves) {
        const auto strokes = strokesIn(layered, c.colour);
        ASSERT_FALSE(strokes.empty());
        const auto lines = polylines(strokes[0]->path);
        EXPECT_EQ(lines.size(), c.pieces);
        size_t points = 0;
        for (const auto& line : lines) {
            for (const PathElement& e : line) {
                const int k = static_cast<int>(std::lround(e.x / 12.0));
                EXPECT_NE(k, 10);
                EXPECT_NE(k, 40);
                EXPECT_FLOAT_EQ(e.x, 12.0f * k);
                EXPECT_NEAR(e.y, c.y(k), 1e-3) << "point " << k;
                ++points;
            }
        }
        EXPECT_EQ(points, 48u);
    }

    EXPECT_EQ(readouts.detector, "");
    EXPECT_EQ(summary.detector, "precise");
    EXPECT_EQ(summary.calibration, precise.calibrationText());
    EXPECT_DOUBLE_EQ(summary.loopDelay, 512);
    ASSERT_EQ(summary.points.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        const overlay::ResponsePoint& p = summary.points[static_cast<size_t>(k)];
        EXPECT_EQ(p.index, k);
        if (k == 40) {
            EXPECT_EQ(p.flagged, "not measured");
            EXPECT_TRUE(std::isnan(p.db));
            continue;
        }
        EXPECT_DOUBLE_EQ(p.hz, 1.001 * axis::responsePointHz(k, 96000, 50)) << k;
        EXPECT_DOUBLE_EQ(p.db, db(k));
        EXPECT_DOUBLE_EQ(p.deg, deg(k));
        EXPECT_EQ(p.flagged, k == 10 ? "settled window shorter than one block" : "") << k;
    }

    // The legend entry beside the trace's; the row under it between the
    // scales' labels, its calibration note cut where the view is narrow.
    const auto* legend = findLabel(summary, "precise");
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->y, findLabel(summary, "Phase (\u00b0)")->y);
    const auto* delay = findLabel(summary, "loop delay 512.0 samples");
    ASSERT_NE(delay, nullptr);
    EXPECT_TRUE(summary.preciseRow);
    EXPECT_LE(delay->y + layered.textHeight(), legend->y);
    EXPECT_GE(delay->x, 2 + layered.textWidth("-70"));

    // The calibration, in the row only when it was asked for and not
    // applied; cut to fit between the scales' labels where the view is narrow.
    struct Note {
        PreciseCalibration calibration;
        const char* why;
        float width;
        std::string shown;  // ending in an ellipsis: the start of what is shown
    };
    const Note notes[] = {
        {PreciseCalibration::kOtherPlan, "the reference was taken at 48000 Hz, block 512, 50 steps", 900,
         "reference not applied: taken at 48000 Hz, block 512, 50 steps"},
        {PreciseCalibration::kOtherPlan, "the reference was taken at 48000 Hz, block 512, 50 steps", 600,
         "reference not applied: taken at 48000 Hz\u2026"},
        {PreciseCalibration::kOtherPlan, "the reference's point 7 lies at another frequency", 900,
         "reference not applied: point 7 lies at another frequency"},
        {PreciseCalibration::kNoReference, "", 600, "reference not applied: no complete sweep to take"},
        {PreciseCalibration::kOtherPath, "", 900,
         "reference not applied: the devices or the loop's delay changed since"},
        {PreciseCalibration::kApplied, "", 600, ""},
        {PreciseCalibration::kOff, "", 600, ""},
    };
    for (const Note& c : notes) {
        PreciseResponse p = precise;
        p.calibration = c.calibration;
        p.calibrationWhy = c.why;
        Speana sized{Rect{0, 0, c.width, 320}};
        flatResponse(sized);
        RecordingPainter painter;
        sized.drawRect(painter);
        const auto s = overlay::drawSpectrum(painter, sized, overlay::Options{false, &p});
        const auto* row = findLabel(s, "loop delay 512.0 samples");
        ASSERT_NE(row, nullptr);
        const overlay::Label* shown = nullptr;
        for (const auto& l : s.labels)
            if (l.text.rfind("reference not applied", 0) == 0) shown = &l;
        const std::string context = c.shown + " at " + std::to_string(c.width);
        if (c.shown.empty()) {
            EXPECT_EQ(shown, nullptr) << shown->text;
            continue;
        }
        ASSERT_NE(shown, nullptr) << context;
        const std::string ellipsis = "\u2026";
        if (c.shown.ends_with(ellipsis)) {
            const std::string start = c.shown.substr(0, c.shown.size() - ellipsis.size());
            EXPECT_EQ(shown->text.rfind(start, 0), 0u) << shown->text;
            EXPECT_TRUE(shown->text.ends_with(ellipsis)) << shown->text;
        } else {
            EXPECT_EQ(shown->text, c.shown);
        }
        EXPECT_EQ(shown->y, row->y);
        EXPECT_GT(shown->x, row->x + painter.textWidth(row->text));
        EXPECT_LE(shown->x + painter.textWidth(shown->text), c.width - 2 - painter.textWidth("-180\u00b0")) << context;
    }
}

// The precise legend names each curve after its swatch, "phase" and "dB"
// (the magnitude's unit, as the trace's legend names it) after "precise" on
// its row; each swatch is drawn as its curve
// is, in its own colour, or in one colour with the curve's own dashes (the
// phase's shorter than the magnitude's).
TEST(ReadableLayer, ThePreciseLegendNamesEachCurveBesideItsSwatch) {
    const PreciseResponse precise = preciseSweep([](int k) { return -20.0 + 0.5 * k; }, [](int) { return 10.0; }, -1, -1);
    Speana view{Rect{0, 0, 600, 320}};
    flatResponse(view);
    for (const bool oneColour : {false, true}) {
        RecordingPainter p;
        view.drawRect(p);
        const std::size_t viewsOwn = p.calls.size();
        const auto s = overlay::drawSpectrum(p, view, overlay::Options{oneColour, &precise});
        const auto* name = findLabel(s, "precise");
        ASSERT_NE(name, nullptr) << oneColour;
        // The layer's horizontal two-point strokes on the legend's row: the swatches.
        std::vector<const RecordingPainter::Call*> swatches;
        std::vector<const RecordingPainter::Call*> curves;
        for (std::size_t i = viewsOwn; i < p.calls.size(); ++i) {
            const auto& c = p.calls[i];
            if (c.kind != RecordingPainter::Call::Stroke) continue;
            const auto lines = polylines(c.path);
            const bool swatch = lines.size() == 1 && lines[0].size() == 2 && lines[0][0].y == lines[0][1].y &&
                                lines[0][0].y > name->y && lines[0][0].y < name->y + p.textHeight();
            if (swatch) swatches.push_back(&c);
            if (c.dashed && !lines.empty() && lines[0].size() > 2) curves.push_back(&c);  // the precise curves
        }
        // The phase's curve is the flat one (10 degrees throughout), the magnitude's rises.
        if (curves.size() == 2 && polylines(curves[0]->path)[0][1].y != polylines(curves[0]->path)[0][0].y) {
            std::swap(curves[0], curves[1]);
        }
        ASSERT_EQ(swatches.size(), 2u) << oneColour;
        struct Entry {
            const char* word;
            Colour colour;
            std::size_t curve;  // in `curves`
        };
        const Entry entries[] = {{"phase", overlay::kPrecisePhaseColour, 0}, {"dB", overlay::kPreciseMagnitudeColour, 1}};
        float before = name->x + p.textWidth(name->text);
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            const auto* word = findLabel(s, entries[i].word);
            ASSERT_NE(word, nullptr) << entries[i].word;
            EXPECT_EQ(word->y, name->y) << entries[i].word;
            const auto line = polylines(swatches[i]->path)[0];
            EXPECT_GT(line[0].x, before) << entries[i].word;
            EXPECT_LT(line[1].x, word->x) << entries[i].word;
            before = word->x + p.textWidth(word->text);
            if (!oneColour) {
                EXPECT_EQ(swatches[i]->colour, entries[i].colour) << entries[i].word;
                EXPECT_FALSE(swatches[i]->dashed) << entries[i].word;
            } else {
                EXPECT_EQ(swatches[i]->colour, view.waveformColor) << entries[i].word;
                ASSERT_EQ(curves.size(), 2u);
                EXPECT_EQ(swatches[i]->dashOn, curves[entries[i].curve]->dashOn) << entries[i].word;
            }
        }
        if (oneColour) {
            EXPECT_LT(swatches[0]->dashOn, swatches[1]->dashOn);
        }
    }
}

// Without the precise detector's numbers for this trace the points are the
// readouts' as before, named so, and nothing precise is drawn.
TEST(ReadableLayer, ResponseWithoutPreciseNumbersKeepsTheReadouts) {
    PreciseResponse none;  // a script without a measuring shape
    PreciseResponse otherPlan = preciseSweep([](int) { return -6.0; }, [](int) { return 10.0; }, -1, -1);
    otherPlan.steps = 40;
    struct Case {
        const char* name;
        const PreciseResponse* precise;
        const char* detector;
    };
    const Case cases[] = {{"none handed over", nullptr, ""}, {"not available", &none, "readouts"},
                          {"another sweep plan", &otherPlan, "readouts"}};
    Speana view{Rect{0, 0, 600, 320}};
    float pha[50], mag[50];
    for (int i = 0; i < 50; ++i) pha[i] = -0.01f * i, mag[i] = 0.05f * static_cast<float>(i % 3);
    // Point 3 of the second sweep: every point has been measured once.
    view.noteResponsePoint(49, 96000);
    view.noteResponsePoint(3, 96000);
    view.network(pha, mag, 50);
    for (const Case& c : cases) {
        RecordingPainter p;
        view.drawRect(p);
        const auto s = overlay::drawSpectrum(p, view, overlay::Options{false, c.precise});
        EXPECT_EQ(s.detector, c.detector) << c.name;
        EXPECT_FALSE(s.preciseRow) << c.name;
        EXPECT_EQ(findLabel(s, "precise"), nullptr) << c.name;
        EXPECT_TRUE(strokesIn(p, overlay::kPreciseMagnitudeColour).empty()) << c.name;
        ASSERT_EQ(s.points.size(), 50u);
        for (int k = 0; k < 50; ++k) {
            const auto& pt = s.points[static_cast<size_t>(k)];
            EXPECT_DOUBLE_EQ(pt.hz, axis::responsePointHz(k, 96000, 50));
            EXPECT_DOUBLE_EQ(pt.db, 20.0 * mag[k]);
            EXPECT_DOUBLE_EQ(pt.deg, 360.0 * pha[k]);
            EXPECT_EQ(pt.flagged, "");
        }
    }
}

// Where the view's own picture is off, the layer draws what is true.
TEST(ReadableLayer, LabelsTellTheTruth) {
    // Triggered with no trigger: no trace comes, and the label still names
    // the dial's level, not the readout's older one.
    Display scope;
    select(scope, &Display::trigmodeAction, 2);
    scope.dial6->setFloatValue(50);  // 5.0
    const auto quiet = sine(512, 4, 0.2f);
    scope.oscillo(quiet.data(), quiet.data(), 512);
    RecordingPainter p;
    scope.drawRect(p);
    const auto triggered = overlay::drawScope(p, scope, overlay::ScopeContext{}, overlay::Options{});
    EXPECT_NE(findLabel(triggered, "Trig 5"), nullptr);

    // Both trigger markers above the view: their labels stay below the top
    // row and apart from each other.
    select(scope, &Display::ch1_scaleAction, 1);  // 0.1 a division: 5.0 is far above
    select(scope, &Display::ch2_scaleAction, 2);
    RecordingPainter q;
    scope.drawRect(q);
    const auto above = overlay::drawScope(q, scope, overlay::ScopeContext{}, overlay::Options{});
    const auto* mode = findLabel(above, "Trig 5");
    ASSERT_NE(mode, nullptr);
    for (const char* name : {"T", "T2"}) {
        if (const auto* l = findLabel(above, name)) {
            EXPECT_LT(l->y + q.textHeight(), mode->y) << name;
        }
    }
    const auto *t1 = findLabel(above, "T"), *t2 = findLabel(above, "T2");
    ASSERT_TRUE(t1 && t2);
    if (std::fabs(t1->y - t2->y) < q.textHeight()) {
        EXPECT_GT(std::fabs(t1->x - t2->x), q.textWidth("T2") - 1);
    }

    // A short response view: the scale labels that would meet the legend and
    // the progress along the top are left out.
    Speana response{Rect{0, 0, 600, 320}};
    response.setFrameSize(600, 150);
    RecordingPainter size;
    response.drawRect(size);
    float pha[50] = {}, mag[50] = {};
    response.noteResponsePoint(11, 96000);
    response.network(pha, mag, 50);
    RecordingPainter r;
    response.drawRect(r);
    const auto shortView = overlay::drawSpectrum(r, response, overlay::Options{});
    const float top = 150 - r.textHeight() - 2;
    std::vector<float> scaleLabels;
    for (const auto& l : shortView.labels) {
        if (l.y >= top - 1) continue;  // the top row itself
        EXPECT_LE(l.y + r.textHeight(), top) << l.text;
        if (l.x == 2) scaleLabels.push_back(l.y);  // the dB labels on the left
    }
    std::sort(scaleLabels.begin(), scaleLabels.end());
    for (std::size_t i = 1; i < scaleLabels.size(); ++i) EXPECT_GE(scaleLabels[i] - scaleLabels[i - 1], r.textHeight());

    // First sweep, point 12 just measured: the points after it have no numbers.
    ASSERT_EQ(shortView.points.size(), 50u);
    EXPECT_EQ(shortView.points[11].flagged, "");
    EXPECT_TRUE(std::isnan(shortView.points[12].db));
    EXPECT_EQ(shortView.points[12].flagged, "not measured");
    // And the curves the layer strokes end at point 12.
    std::size_t magnitudePoints = 0;
    for (const auto& c : r.calls) {
        if (c.kind != RecordingPainter::Call::Stroke || !(c.colour == overlay::kSecondColour)) continue;
        for (const auto& line : polylines(c.path)) magnitudePoints = std::max(magnitudePoints, line.size());
    }
    EXPECT_EQ(magnitudePoints, 12u);
}

}  // namespace
}  // namespace scopelab
