// Fractional-octave smoothing at every fraction: a flat spectrum stays flat,
// and a tone's integrated power is kept.
#include <gtest/gtest.h>

#include <numeric>

#include "analysis/octave_smoothing.h"
#include "tests/analysis/analysis_signals.h"

namespace scopelab {
namespace {

using namespace testing;

TEST(AnalyserSmoothing, AFlatSpectrumStaysFlatAtEveryFraction) {
    const int bins = 8192 / 2 + 1;
    const std::vector<float> flat(bins, 1e-6f);
    std::vector<float> out(bins);
    OctaveSmoothing smoothing(bins);
    for (int fraction = 1; fraction <= OctaveSmoothing::kFinest; ++fraction) {
        smoothing.smooth(flat.data(), fraction, out.data());
        for (int j = 0; j < bins; ++j) {
            ASSERT_NEAR(dB(out[static_cast<size_t>(j)]), -60.0, 0.01) << "1/" << fraction << " octave, bin " << j;
        }
    }
}

// A tone's spectrum as the analyser gives it (its main lobe and sidelobes),
// low in the band where the widest bands span few bins, and high where they
// span thousands.
TEST(AnalyserSmoothing, AToneKeepsItsIntegratedPowerAtEveryFraction) {
    struct Case {
        int n;
        double bin;
        AnalysisWindow window;
    };
    const Case cases[] = {{8192, 40.3, AnalysisWindow::Hann},
                          {8192, 700.5, AnalysisWindow::BlackmanHarris},
                          {65536, 9000.25, AnalysisWindow::FlatTop},
                          {1024, 12.0, AnalysisWindow::Hann}};
    const int rate = 48000;
    for (const Case& c : cases) {
        const auto power = onePower(sine(c.n, c.bin * rate / c.n, rate, 0.5), rate, c.window);
        const double total = std::accumulate(power.begin(), power.end(), 0.0);
        std::vector<float> out(power.size());
        OctaveSmoothing smoothing(static_cast<int>(power.size()));
        for (int fraction = 1; fraction <= OctaveSmoothing::kFinest; ++fraction) {
            smoothing.smooth(power.data(), fraction, out.data());
            const double smoothed = std::accumulate(out.begin(), out.end(), 0.0);
            EXPECT_NEAR(dB(smoothed), dB(total), 0.01)
                << "FFT " << c.n << ", tone at bin " << c.bin << ", 1/" << fraction << " octave";
        }
    }
}

}  // namespace
}  // namespace scopelab
