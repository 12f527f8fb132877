// The built-in examples through scopelab-render, from a real input file to a
// real output file, checked against what each script implies.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::StereoSignal;
using testing::TempDir;

using testing::RenderRun;
using testing::render;

// Runs `args` on `input` and reads the output back.
StereoSignal renderFile(const TempDir& dir, const StereoSignal& input, const std::string& args) {
    // The checks here are EXPECT because gtest's ASSERT macros return no value and this function
    // must return a signal. A failed step therefore still reaches the caller, perhaps with an
    // empty result.
    EXPECT_TRUE(testing::writeWav(dir.file("in.wav"), input));
    // The run uses the input's own rate, so the callers can compare input and output sample by
    // sample.
    const RenderRun r = render(dir, args + " --rate " + std::to_string(input.rate) + " --input " +
                                        dir.file("in.wav") + " --output " + dir.file("out.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    StereoSignal out;
    EXPECT_TRUE(testing::readSound(dir.file("out.wav"), out));
    EXPECT_EQ(out.left.size(), input.left.size());
    return out;
}

// Amplitudes of the bins 0 .. n/2 of n samples from `start` (a plain DFT in double).
std::vector<double> amplitudeSpectrum(const std::vector<float>& x, size_t start, size_t n) {
    std::vector<double> a(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        // The samples are read without a bounds check: x must hold at least start + n of them. The
        // cost grows with n squared, about 460,000 terms for n = 960.
        for (size_t j = 0; j < n; ++j) sum += static_cast<double>(x[start + j]) * std::polar(1.0, -2.0 * M_PI * k * j / n);
        // A real tone splits evenly between bin k and its mirror n - k, so the result is doubled;
        // bins 0 and n/2 have no mirror. Amplitude 0.3 over 960 samples sums to 144, and 144 * 2 /
        // 960 gives 0.3 again.
        a[k] = std::abs(sum) * (k == 0 || k == n / 2 ? 1.0 : 2.0) / static_cast<double>(n);
    }
    return a;
}

TEST(ExampleRender, SumOfSinesHoldsThreeTonesAtTheScriptsAmplitude) {
    TempDir dir;
    const StereoSignal in = testing::makeTestSignal(96000, 96000, 4);
    const StereoSignal out = renderFile(dir, in, "--example 4");
    // This must stop the test on a mismatch, since the spectrum below reads samples 48000 to
    // 48959.
    ASSERT_EQ(out.left.size(), 96000u);
    EXPECT_EQ(out.left, out.right);
    // 960 samples: bins 100 Hz apart, the tones on bins 10, 30 and 50, each
    // of amplitude 0.3 (a unit sine times the output gain).
    const std::vector<double> a = amplitudeSpectrum(out.left, 48000, 960);
    // The tones complete 10, 30 and 50 whole periods in the 960 samples, so they do not leak into
    // other bins and the strict limit can hold without a window function.
    for (size_t k = 0; k < a.size(); ++k) {
        const bool tone = k == 10 || k == 30 || k == 50;
        if (tone) {
            EXPECT_NEAR(a[k], 0.3, 1e-4) << "bin " << k;
        } else {
            EXPECT_LT(a[k], 1e-4) << "bin " << k;
        }
    }
}

TEST(ExampleRender, CrossSubtractionCancelsWhatBothInputsShareWhenVolumeOneIsFull) {
    TempDir dir;
    StereoSignal in = testing::makeTestSignal(96000, 20000, 5);
    std::vector<float> onlyLeft = in.left, onlyRight = in.right;
    for (size_t j = 0; j < in.left.size(); ++j) {
        const float common = 0.4f * std::sin(0.0123f * static_cast<float>(j));
        // The private parts must be taken before the input is overwritten below, or they would
        // contain the shared tone too.
        onlyLeft[j] = 0.1f * in.left[j];
        onlyRight[j] = 0.1f * in.right[j];
        in.left[j] = common + onlyLeft[j];
        in.right[j] = common + onlyRight[j];
    }
    const StereoSignal out = renderFile(dir, in, "--example 2 --set vol1=1");
    for (size_t j = 0; j < out.left.size(); ++j) {
        // The shared part drops out of the difference: with common 0.4 and private parts 0.05 and
        // -0.02, 0.45 - 0.38 leaves 0.07. The tolerance covers the float rounding of those sums.
        ASSERT_NEAR(out.left[j], onlyLeft[j] - onlyRight[j], 1e-6) << j;
        ASSERT_NEAR(out.right[j], onlyRight[j] - onlyLeft[j], 1e-6) << j;
    }
}

TEST(ExampleRender, EqualiserAtFullBandsAt48000PassesTheInputDelayedByHalfABlock) {
    for (int block : {512, 2048}) {
        SCOPED_TRACE(block);
        TempDir dir;
        // The extra 77 frames end the input inside a block, so a partly filled last block is
        // checked as well: 2637 frames for block 512.
        const StereoSignal in = testing::makeTestSignal(48000, 5 * block + 77, 6);
        const StereoSignal out = renderFile(dir, in, "--example 3 --block " + std::to_string(block));
        const size_t delay = static_cast<size_t>(block / 2);
        for (size_t j = 0; j < out.left.size(); ++j) {
            // For block 512 the first 256 outputs must be silent and output 256 must equal input
            // 0. Testing j first also keeps the unsigned j - delay from wrapping. The input's last
            // 256 frames never appear, as the output is no longer than the input.
            const float wantLeft = j < delay ? 0.0f : in.left[j - delay];
            const float wantRight = j < delay ? 0.0f : in.right[j - delay];
            ASSERT_NEAR(out.left[j], wantLeft, 1e-5) << j;
            ASSERT_NEAR(out.right[j], wantRight, 1e-5) << j;
        }
    }
}

}  // namespace
}  // namespace scopelab
