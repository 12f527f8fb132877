// The oscilloscope's automatic measurements, against figures computed here
// from the same samples the trace shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/scope_measures.h"

namespace scopelab {
namespace {

struct Figures {
    double vpp, rms, mean;
};
Figures figuresOf(const std::vector<float>& s, std::size_t count) {
    double lo = s[0], hi = s[0], sum = 0, squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        lo = std::min(lo, static_cast<double>(s[i]));
        hi = std::max(hi, static_cast<double>(s[i]));
        sum += s[i];
        squares += static_cast<double>(s[i]) * s[i];
    }
    return {hi - lo, std::sqrt(squares / count), sum / count};
}

enum class Shape { kSine, kSquare, kTriangle };
std::vector<float> wave(Shape shape, int n, double hz, int32_t fs, double amplitude, double offset) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double phase = std::fmod(hz * k / fs + 0.13, 1.0);
        double v = 0;
        switch (shape) {
            case Shape::kSine: v = std::sin(2 * std::numbers::pi * phase); break;
            case Shape::kSquare: v = phase < 0.5 ? 1 : -1; break;
            case Shape::kTriangle: v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
        }
        s[static_cast<size_t>(k)] = static_cast<float>(amplitude * v + offset);
    }
    return s;
}

// Shapes, tones, rates and time scales through the view: the measurements of
// each trace are those of the samples inside the view's width, and the
// frequency is the tone's.
TEST(ScopeMeasures, TracesAreMeasuredOverTheSamplesShown) {
    struct Case {
        Shape shape;
        double hz;
        int32_t fs;
        int32_t timeTag;  // the time-scale pop-up: 4 is 1 ms, 6 is 5 ms
        double amplitude, offset;
    };
    const Case cases[] = {
        {Shape::kSine, 1000, 48000, 4, 0.5, 0.0},      {Shape::kSine, 1234.5, 96000, 6, 0.8, 0.1},
        {Shape::kSquare, 2000, 96000, 6, 0.3, -0.2},   {Shape::kTriangle, 440, 48000, 6, 1.0, 0.0},
        {Shape::kSine, 9000, 192000, 4, 0.01, 0.002},  {Shape::kSquare, 250, 48000, 6, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        Display view;
        PopupControl time(c.timeTag);
        view.timescaleAction(time);
        const int n = 2048;
        const auto a = wave(c.shape, n, c.hz, c.fs, c.amplitude, c.offset);
        const auto b = wave(Shape::kSine, n, c.hz * 2, c.fs, 0.25, 0.0);
        view.oscillo(a.data(), b.data(), n);
        testing::RecordingPainter painter;
        view.drawRect(painter);
        const auto summary = overlay::drawScope(painter, view, overlay::ScopeContext{c.fs, false}, overlay::Options{});
        const std::string at = std::to_string(c.hz) + " Hz at " + std::to_string(c.fs) + ", shape " +
                               std::to_string(static_cast<int>(c.shape));
        ASSERT_EQ(summary.measurements.size(), 2u) << at;
        // The view's time scale counts trunc(ms * 96) samples across its width.
        const std::size_t shown = static_cast<std::size_t>(std::trunc(view.tscale.load() * 96.0f)) + 1;
        const Figures f = figuresOf(a, shown);
        const overlay::TraceMeasurement& m = summary.measurements[0];
        EXPECT_EQ(m.trace, 1);
        EXPECT_EQ(m.measures.samples, static_cast<int32_t>(shown)) << at;
        EXPECT_NEAR(m.measures.vpp, f.vpp, 1e-6) << at;
        EXPECT_NEAR(m.measures.rms, f.rms, 1e-6) << at;
        EXPECT_NEAR(m.measures.mean, f.mean, 1e-6) << at;
        EXPECT_NEAR(m.hz, c.hz, c.hz * 2e-3) << at;
        EXPECT_NEAR(summary.measurements[1].hz, 2 * c.hz, c.hz * 4e-3) << at;
        EXPECT_NEAR(summary.measurements[1].measures.rms, figuresOf(b, shown).rms, 1e-6) << at;
    }
}

TEST(ScopeMeasures, FlatNoisyAndBrokenTraces) {
    // A constant: no period. Fewer than two rising crossings: none either.
    const std::vector<float> flat(100, 0.25f);
    scope::TraceMeasures m = scope::measureTrace(flat.data(), 100);
    EXPECT_TRUE(m.valid);
    EXPECT_DOUBLE_EQ(m.vpp, 0);
    EXPECT_NEAR(m.rms, 0.25, 1e-7);
    EXPECT_EQ(m.periodSamples, 0);
    EXPECT_EQ(scope::frequencyHz(m, 48000), 0);
    // Ripple of a hundredth of the swing on a slow square wave's edges is not
    // counted as crossings: 3 cycles of 40 samples.
    std::vector<float> ripple(120);
    for (int i = 0; i < 120; ++i) ripple[static_cast<size_t>(i)] = (i % 40 < 20 ? 1.0f : -1.0f) + (i % 2 ? 0.01f : -0.01f);
    m = scope::measureTrace(ripple.data(), 120);
    EXPECT_NEAR(m.periodSamples, 40, 1e-9);
    // The trace ends at a NaN sample, and so do the measurements.
    std::vector<float> broken(50, 0.5f);
    broken[10] = std::nanf("");
    m = scope::measureTrace(broken.data(), 50);
    EXPECT_EQ(m.samples, 10);
    EXPECT_FALSE(scope::measureTrace(broken.data() + 10, 40).valid);
    EXPECT_FALSE(scope::measureTrace(broken.data(), 0).valid);
}

// A sum of tones repeats at the sum's own period (the rate over the greatest
// common divisor of the tones' frequencies), which none of the tones need
// have. With three periods or more in the samples that is the period read;
// with fewer than two there is none; and never another.
TEST(ScopeMeasures, PeriodOfASumIsTheSumsOwnOrNone) {
    struct Tone {
        int hz;
        double amplitude;
        bool square;
    };
    struct Case {
        std::vector<Tone> tones;
        int32_t fs;
    };
    const Case cases[] = {
        {{{1000, 1, false}, {3000, 1, false}, {5000, 1, false}}, 96000},
        {{{1000, 1, false}, {3000, 1, false}, {5000, 1, false}}, 44100},
        {{{600, 1, false}, {1000, 1, false}}, 48000},             // 200 Hz, absent from the sum
        {{{440, 1, false}, {660, 0.5, false}, {1100, 0.2, true}}, 48000},  // 220 Hz, 218.18 samples
        {{{2000, 1, false}, {2200, 0.8, false}}, 192000},          // a beat: 200 Hz
        {{{15000, 1, false}}, 48000},                              // 3.2 samples a period
        {{{100, 1, false}, {300, 0.5, true}}, 48000},              // 480 samples
    };
    for (const Case& c : cases) {
        int divisor = 0;
        for (const Tone& t : c.tones) divisor = std::gcd(divisor, t.hz);
        const double period = static_cast<double>(c.fs) / divisor;
        for (const int n : {256, 512, 1024, 2048, 2500}) {
            for (const double start : {0.0, 0.37, 0.81}) {
                std::vector<float> s(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    double v = 0;
                    for (const Tone& t : c.tones) {
                        const double phase = std::fmod(t.hz * (k + start * period) / c.fs, 1.0);
                        v += t.amplitude * (t.square ? (phase < 0.5 ? 1 : -1) : std::sin(2 * std::numbers::pi * phase));
                    }
                    s[static_cast<size_t>(k)] = static_cast<float>(0.3 * v);
                }
                const double found = scope::measureTrace(s.data(), n).periodSamples;
                const std::string at = std::to_string(divisor) + " Hz at " + std::to_string(c.fs) + ", " +
                                       std::to_string(n) + " samples from " + std::to_string(start) + ": " +
                                       std::to_string(found);
                if (found != 0) {
                    EXPECT_NEAR(found, period, period * 1e-3) << at;
                }
                if (n - 1 >= 3 * period) {
                    EXPECT_NE(found, 0) << at;
                } else if (n - 1 < 2 * period) {
                    EXPECT_EQ(found, 0) << at;
                }
            }
        }
    }
}

// What does not repeat has no period: noise, tones whose frequencies have
// no common divisor worth the name, a sweeping tone, and a tone that
// changes its frequency half-way.
TEST(ScopeMeasures, NoPeriodWhereNothingRepeats) {
    const int n = 2048;
    std::vector<float> noise(n), apart(n), sweeping(n), stepped(n);
    uint32_t state = 1;
    for (int k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        noise[static_cast<size_t>(k)] = static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
        apart[static_cast<size_t>(k)] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * k / 48000.0) +
                                                           std::sin(2 * std::numbers::pi * 1000 * std::sqrt(2.0) * k / 48000.0));
        sweeping[static_cast<size_t>(k)] = static_cast<float>(std::sin(2 * std::numbers::pi * (k / 40.0 + k * k / 2e5)));
        stepped[static_cast<size_t>(k)] = static_cast<float>(std::sin(2 * std::numbers::pi * k / (k < n / 2 ? 40.0 : 43.0)));
    }
    const std::pair<const char*, const std::vector<float>*> traces[] = {
        {"noise", &noise}, {"apart", &apart}, {"sweeping", &sweeping}, {"stepped", &stepped}};
    for (const auto& [name, s] : traces) EXPECT_EQ(scope::measureTrace(s->data(), n).periodSamples, 0) << name;
}

// The rows as a reader takes them off the screen: no exponents, and a mean
// within a thousandth of the swing of zero is 0.
TEST(ScopeMeasures, RowsAreWrittenForPeople) {
    struct Case {
        double amplitude, offset;
        const char* row;
    };
    const Case cases[] = {{0.5, 4.7e-5, "1: Vpp 1  RMS 0.354  mean 0  1 kHz"},
                          {0.01, 0.002, "1: Vpp 0.02  RMS 0.00735  mean 0.00202  1 kHz"},
                          {0.001, 4.7e-5, "1: Vpp 0.002  RMS 0.000709  mean 0.0000485  1 kHz"}};
    for (const Case& c : cases) {
        Display view;
        PopupControl time(6);
        view.timescaleAction(time);
        // 481 samples: ten periods and one sample more, which moves the mean a little.
        const auto a = wave(Shape::kSine, 2048, 1000, 48000, c.amplitude, c.offset);
        const auto shown = static_cast<std::size_t>(std::trunc(view.tscale.load() * 96.0f)) + 1;
        view.oscillo(a.data(), a.data(), 2048);
        testing::RecordingPainter painter;
        view.drawRect(painter);
        const auto summary = overlay::drawScope(painter, view, overlay::ScopeContext{48000, false}, overlay::Options{});
        bool found = false;
        for (const auto& l : summary.labels) found |= l.text == c.row;
        std::string rows;
        for (const auto& l : summary.labels) rows += l.text + " | ";
        EXPECT_TRUE(found) << c.row << " among " << rows << " (" << shown << " samples)";
    }
}

TEST(ScopeMeasures, NoneInXYMode) {
    Display view;
    const auto a = wave(Shape::kSine, 512, 1000, 48000, 0.5, 0);
    view.xyscope(a.data(), a.data(), 512);
    testing::RecordingPainter painter;
    view.drawRect(painter);
    EXPECT_FALSE(view.acquiredMeasures().timeTraces);
    EXPECT_TRUE(overlay::drawScope(painter, view, overlay::ScopeContext{48000, true}, {}).measurements.empty());
}

}  // namespace
}  // namespace scopelab
