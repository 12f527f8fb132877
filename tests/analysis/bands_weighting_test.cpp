// Octave and third-octave bands against the class-1 masks of IEC 61260-1,
// computed through the FFT; A and C weighting against the IEC 61672-1
// formula, derived here from its defining constants.
#include <gtest/gtest.h>

#include <limits>

#include "analysis/octave_bands.h"
#include "analysis/weighting.h"
#include "tests/analysis/analysis_signals.h"

namespace scopelab {
namespace {

using namespace testing;

const double kG = std::pow(10.0, 0.3);

// The class-1 limits on a band's relative attenuation, written as limits on
// its gain in dB at the octave mask's breakpoints G^x. The gain held to them
// is the band's level less the tone's own, not less the band's response at
// midband: stricter, as it counts any error of that response too.
struct MaskPoint {
    double x;
    double lowest, highest;
};
constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr MaskPoint kMask[] = {{0, -0.3, 0.3},      {0.125, -0.4, 0.3}, {0.25, -0.6, 0.3}, {0.375, -1.3, 0.3},
                               {0.5, -5.0, -2.0},   {1, kNone, -17.5},  {2, kNone, -42},   {3, kNone, -61},
                               {4, kNone, -70},     {5, kNone, -70}};

// The breakpoint G^x of the octave mask moved to a 1/b-octave band.
double maskRatio(double x, int b) {
    const double stretch = (std::pow(kG, 0.5 / b) - 1) / (std::pow(kG, 0.5) - 1);
    return 1 + stretch * (std::pow(kG, x) - 1);
}

TEST(AnalyserBands, EveryResolvedBandLiesWithinTheClassOneMask) {
    struct Case {
        int b, rate, n;
        AnalysisWindow window;
    };
    const Case cases[] = {{1, 48000, 8192, AnalysisWindow::Hann},
                          {3, 48000, 8192, AnalysisWindow::Hann},
                          {3, 96000, 16384, AnalysisWindow::BlackmanHarris},
                          {1, 192000, 32768, AnalysisWindow::FlatTop},
                          {3, 192000, 65536, AnalysisWindow::FlatTop}};
    for (const Case& c : cases) {
        const OctaveBands bands(c.b, c.rate, c.n, c.window);
        const double binHz = static_cast<double>(c.rate) / c.n;
        std::vector<float> levels(bands.bands().size());
        int checked = 0;
        for (size_t i = 0; i < bands.bands().size(); ++i) {
            const OctaveBand& band = bands.bands()[i];
            if (band.belowResolution) continue;
            for (const MaskPoint& m : kMask) {
                for (double side : {1.0, -1.0}) {
                    const double hz = band.midHz * std::pow(maskRatio(m.x, c.b), side);
                    // Tones too near 0 Hz or half the rate for a clean frame are left out.
                    if (hz < 8 * binHz || hz > c.rate / 2.0 - 8 * binHz) continue;
                    const auto power = onePower(sine(c.n, hz, c.rate, 1.0), c.rate, c.window);
                    bands.levels(power.data(), levels.data());
                    const double gain = levels[i];
                    EXPECT_GE(gain, m.lowest) << "1/" << c.b << " octave, " << band.midHz << " Hz band, tone " << hz;
                    EXPECT_LE(gain, m.highest) << "1/" << c.b << " octave, " << band.midHz << " Hz band, tone " << hz;
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// The lowest band with 8 main-lobe widths, as docs/analyser.md lists them.
TEST(AnalyserBands, BandsNarrowerThanEightMainLobesAreBelowResolution) {
    struct Case {
        int b, rate, n;
        AnalysisWindow window;
        double lowestResolvedHz;
    };
    const Case cases[] = {{3, 48000, 8192, AnalysisWindow::Hann, 1000},
                          {3, 48000, 65536, AnalysisWindow::Hann, 125.9},
                          {1, 48000, 65536, AnalysisWindow::BlackmanHarris, 125.9},
                          {3, 192000, 8192, AnalysisWindow::BlackmanHarris, 12589}};
    for (const Case& c : cases) {
        const OctaveBands bands(c.b, c.rate, c.n, c.window);
        double lowest = 0;
        for (const OctaveBand& band : bands.bands()) {
            if (!band.belowResolution) {
                lowest = band.midHz;
                break;
            }
        }
        EXPECT_NEAR(lowest, c.lowestResolvedHz, 1.0) << "1/" << c.b << " octave, " << c.rate << "/" << c.n;
        std::vector<float> levels(bands.bands().size());
        const std::vector<float> power(static_cast<size_t>(c.n / 2 + 1), 1e-3f);
        bands.levels(power.data(), levels.data());
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(std::isnan(levels[i]), bands.bands()[i].midHz < lowest) << bands.bands()[i].midHz << " Hz";
        }
    }
}

// IEC 61672-1's weightings from their defining constants: the C poles from
// f_L = 10^1.5 Hz and f_H = 10^3.9 Hz at D^2 = 1/2 re f_r = 1 kHz, the A poles
// from f_A = 10^2.45 Hz, each normalised to 0 dB at 1 kHz here.
double weightingFromDefinition(Weighting w, double f) {
    const double fr = 1000, fl = std::pow(10, 1.5), fh = std::pow(10, 3.9), d = std::sqrt(0.5);
    const double b = (fr * fr + fl * fl * fh * fh / (fr * fr) - d * (fl * fl + fh * fh)) / (1 - d);
    const double c = fl * fl * fh * fh;
    const double f1 = std::sqrt((-b - std::sqrt(b * b - 4 * c)) / 2), f4 = std::sqrt((-b + std::sqrt(b * b - 4 * c)) / 2);
    const double fa = std::pow(10, 2.45), f2 = (3 - std::sqrt(5.0)) / 2 * fa, f3 = (3 + std::sqrt(5.0)) / 2 * fa;
    auto raw = [&](double x) {
        const double cw = f4 * f4 * x * x / ((x * x + f1 * f1) * (x * x + f4 * f4));
        return w == Weighting::C ? cw : cw * x * x / std::sqrt((x * x + f2 * f2) * (x * x + f3 * f3));
    };
    return 20 * std::log10(raw(f) / raw(1000));
}

TEST(AnalyserWeighting, AAndCFollowTheFormulaAtTheTableFrequencies) {
    for (Weighting w : {Weighting::A, Weighting::C}) {
        // The table's frequencies: the base-10 third-octave midbands, 10 Hz to 20 kHz.
        for (int x = -20; x <= 13; ++x) {
            const double f = 1000 * std::pow(kG, x / 3.0);
            EXPECT_NEAR(weightingDb(w, f), weightingFromDefinition(w, f), 0.01) << weightingWord(w) << " at " << f;
        }
        EXPECT_EQ(weightingDb(Weighting::Z, 31.6), 0.0);
    }
    // A few of the table's own values (given to 0.1 dB).
    struct Row {
        double x;
        double a, c;
    };
    const Row rows[] = {{-20, -70.4, -14.3}, {-15, -39.4, -3.0}, {-10, -19.1, -0.3},
                        {6, 1.0, -0.8},      {10, -2.5, -4.4},   {13, -9.3, -11.2}};
    for (const Row& r : rows) {
        const double f = 1000 * std::pow(kG, r.x / 3.0);
        EXPECT_NEAR(weightingDb(Weighting::A, f), r.a, 0.051) << "A at " << f;
        EXPECT_NEAR(weightingDb(Weighting::C, f), r.c, 0.051) << "C at " << f;
    }
}

}  // namespace
}  // namespace scopelab
