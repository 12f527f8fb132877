// The distortion floor of the float tone, checked without the precise
// detector: the tool's written output on the loopback cable, taken a dwell at
// a time, through an FFT in double (FFTW) with a 7-term Blackman-Harris
// window (side lobes below -180 dB). A record of a dwell holds no whole
// number of the tone's periods to better than about 1e-4 of a turn (the
// frequencies are floats, the phase a double), which unwindowed would leak
// far above the floor; the window takes that leakage under it. Everything
// outside the main lobes of the fundamental and of 0 Hz is what THD+N counts.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::TempDir;

constexpr double kTwoPi = 6.283185307179586;

// The window's main lobe reaches 7 bins either side; a bin more for margin.
constexpr int kLobe = 8;

std::vector<double> blackmanHarris7(int n) {
    static constexpr double a[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                   0.01081174209837, 0.00077658482522, 0.00001388721735};
    std::vector<double> w(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        double v = 0;
        for (int k = 0; k < 7; ++k) v += (k % 2 ? -a[k] : a[k]) * std::cos(kTwoPi * k * j / n);
        w[static_cast<size_t>(j)] = v;
    }
    return w;
}

// THD+N of samples [first, first + n) of `x` at `hz`: the power outside the
// main lobes of the fundamental and of 0 Hz, re the fundamental's; NaN when
// the fundamental is too near 0 Hz or half the rate for the lobes to part.
double fftThdNoise(const std::vector<float>& x, size_t first, int n, double hz, int rate) {
    const double bin = hz * n / rate;
    if (bin < 2 * kLobe + 1 || bin > n / 2.0 - kLobe - 1) return NAN;
    const std::vector<double> w = blackmanHarris7(n);
    double* in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int j = 0; j < n; ++j) in[j] = w[static_cast<size_t>(j)] * x[first + static_cast<size_t>(j)];
    fftw_execute(plan);
    double fundamental = 0, rest = 0;
    const int centre = static_cast<int>(std::lround(bin));
    for (int k = 0; k <= n / 2; ++k) {
        const double p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        if (k <= kLobe) continue;  // 0 Hz
        (std::abs(k - centre) <= kLobe ? fundamental : rest) += p;
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return std::sqrt(rest / fundamental);
}

struct FileRow {
    double hz = 0, thdNoisePercent = 0;
};

// The distortion file's rows: frequency and THD+N (columns 1 and 8).
std::vector<FileRow> distortionRows(const std::string& text) {
    std::vector<FileRow> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '*') continue;
        std::istringstream fields(line);
        std::string f[8];
        for (std::string& field : f) fields >> field;
        rows.push_back({std::stod(f[0]), std::stod(f[7])});
    }
    return rows;
}

double db(double ratio) { return 20 * std::log10(ratio); }

// At every rate and block length: the detector's THD+N of the float tone on
// the cable is near -130 dB at worst; an FFT of the same samples of the
// written output reads the output's own floor below -130 dB at every point
// where the lobes part, and the detector's worst points at most 7 dB above it.
TEST(DistortionFft, TheFloatTonesFloorOnTheCableIsWhatAnFftOfTheWrittenOutputReads) {
    for (const int rate : {48000, 96000, 192000}) {
        for (const int block : {512, 1024, 2048}) {
            const std::string what = std::to_string(rate) + "/" + std::to_string(block);
            TempDir dir;
            const testing::RenderRun r =
                testing::render(dir, "--example 1 --loopback --rate " + std::to_string(rate) + " --block " +
                                         std::to_string(block) + " --sweeps 1 --output " + dir.file("out.wav") +
                                         " --distortion " + dir.file("d.txt") + " --response-frd " + dir.file("r.frd"));
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            testing::StereoSignal out;
            ASSERT_TRUE(testing::readSound(dir.file("out.wav"), out)) << what;
            const std::vector<FileRow> rows = distortionRows(testing::slurp(dir.file("d.txt")));
            // The detector's window, as the FRD states it; on the cable the
            // input is the output a block later.
            const std::string frd = testing::slurp(dir.file("r.frd"));
            const std::string said = "settled window from sample ";
            const size_t at = frd.find(said);
            ASSERT_NE(at, std::string::npos) << frd;
            int windowStart = 0, windowLength = 0;
            ASSERT_EQ(std::sscanf(frd.c_str() + at + said.size(), "%d after each step, %d samples", &windowStart,
                                  &windowLength),
                      2)
                << frd;
            ASSERT_GE(rows.size(), 45u) << what;
            // Example 1 steps every fresp(0.160) blocks and one; the run ends
            // with the complete sweep, whose point k holds the k-th of the
            // last 50 dwells.
            const int dwell = (static_cast<int>(0.160 * rate / block) + 1) * block;
            ASSERT_EQ(out.left.size() % dwell, 0u) << what;
            const size_t firstDwell = out.left.size() / dwell - 50;
            double worst = -400;
            int compared = 0;
            for (const FileRow& row : rows) {
                const double detector = db(row.thdNoisePercent / 100);
                worst = std::max(worst, detector);
                const int k = static_cast<int>(std::lround(std::log(row.hz / 10) / std::log(rate / 20.0) * 50));
                const size_t first = (firstDwell + k) * dwell + windowStart - block;
                ASSERT_LE(first + windowLength, out.left.size()) << what;
                const double fft = fftThdNoise(out.left, first, windowLength, row.hz, rate);
                if (std::isnan(fft)) continue;
                // The output's own floor, everywhere.
                EXPECT_LT(db(fft), -130) << what << " at " << row.hz << " Hz";
                // Where the detector reads near its worst (its sums' rounding
                // well below), it reads the output's floor and as much again
                // of its own float tones' (the fit's basis carries the same
                // rounding, independently): 0 to 7 dB above the FFT.
                if (detector > -134) {
                    EXPECT_GE(detector, db(fft)) << what << " at " << row.hz << " Hz";
                    EXPECT_LE(detector, db(fft) + 7) << what << " at " << row.hz << " Hz";
                    ++compared;
                }
            }
            EXPECT_LT(worst, -128) << what;
            EXPECT_GT(worst, -134) << what;
            EXPECT_GE(compared, 3) << what;
        }
    }
}

}  // namespace
}  // namespace scopelab
