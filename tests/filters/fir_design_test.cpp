/*
 * Checks the equaliser's FIR design against independent answers: a directly evaluated cosine sum,
 * hand-worked cases, and a table of which frequency bins fall into which gain band. Most tests go
 * through a small helper that makes a fresh designer for each call, so one call cannot influence
 * the next; the reuse test then compares a long-lived designer with that helper. Output buffers
 * start with values a correct design would not leave behind, so a tap that was not written shows
 * up as a mismatch.
 */
#include "filters/fir_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

std::vector<float> design(const float* gains, int32_t rate, int32_t n) {
    FirDesigner designer;
    std::vector<float> taps(n, -9.0f);
    designer.design(gains, rate, n, taps.data());
    return taps;
}

// The definition: R[i] = (1/N) sum_j H[j] cos(2 pi j i / N), rotated by N/2.
std::vector<double> cosineSum(const float* gains, int32_t rate, int32_t n) {
    // The response comes from the same equaliserResponse the band test checks, so this reference
    // is independent in its transform, not in its band layout.
    std::vector<float> h(n);
    equaliserResponse(gains, rate, n, h.data());
    std::vector<double> r(n), taps(n);
    for (int32_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int32_t j = 0; j < n; ++j) {
            // The cosine repeats every n steps of j * i, so taking the remainder changes nothing
            // mathematically but keeps the angle below 2 pi, where rounding error stays small.
            sum += h[j] * std::cos(2.0 * M_PI * static_cast<double>((static_cast<int64_t>(j) * i) % n) / n);
        }
        r[i] = sum / n;
    }
    // R[0], the largest term for a flat response, moves to index n/2: with n = 512, r[0] lands in
    // taps[256] and r[256] in taps[0].
    for (int32_t i = 0; i < n / 2; ++i) {
        taps[i + n / 2] = r[i];
        taps[i] = r[i + n / 2];
    }
    return taps;
}

// Index 0 is no audible band here: the band table below starts with band 1 at bin 0, so the zero
// does not disturb the flat response.
const float kUnity[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const float kSilent[10] = {};

TEST(FirDesign, EqualsTheCosineSumWithin1e6OfTheLargestTapAtEveryRateAndLength) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 2.0f);
    for (int32_t rate : {48000, 96000, 192000}) {
        for (int32_t n : {512, 1024, 2048}) {
            float gains[10] = {};
            for (int b = 1; b <= 9; ++b) gains[b] = u(rng);
            const std::vector<float> got = design(gains, rate, n);
            const std::vector<double> want = cosineSum(gains, rate, n);
            // The tolerance scales with the largest tap, so it means the same relative precision
            // whatever the random gains are.
            double largest = 0;
            for (double x : want) largest = std::max(largest, std::fabs(x));
            // The symmetry loop after the comparison starts at 1 because taps[0] has no partner:
            // for n = 512 the pairs run from 257 and 255 up to 511 and 1.
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_NEAR(got[i], want[i], 1e-6 * largest) << rate << "/" << n << " tap " << i;
            }
            // Symmetric about the centre; the centre is the mean of H.
            for (int32_t i = 1; i < n / 2; ++i) ASSERT_NEAR(got[n / 2 + i], got[n / 2 - i], 1e-6 * largest);
        }
    }
}

TEST(FirDesign, DefiningCases) {
    struct Case {
        const char* name;
        const float* gains;
        int32_t rate, n;
        float centre;   // taps[n/2]
        float others;   // every other tap, within 1e-6
    };
    const Case cases[] = {
        {"all ones at 48000: a unit impulse", kUnity, 48000, 512, 1.0f, 0.0f},
        {"all ones at 48000, 2048 taps", kUnity, 48000, 2048, 1.0f, 0.0f},
        {"all zeros: no response", kSilent, 48000, 1024, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> taps = design(c.gains, c.rate, c.n);
        EXPECT_NEAR(taps[c.n / 2], c.centre, 1e-6);
        for (int32_t i = 0; i < c.n; ++i) {
            if (i != c.n / 2) {
                ASSERT_NEAR(taps[i], c.others, 1e-6) << i;
            }
        }
    }
    // The upper half of the bins at 96000 lies in the fixed band of 0.5.
    EXPECT_NEAR(design(kUnity, 96000, 1024)[512], 0.75f, 1e-6);
    // Silent bands at 48000 (where no fixed band is reached) are exactly silent.
    for (float t : design(kSilent, 48000, 2048)) ASSERT_EQ(t, 0.0f);
}

TEST(FirDesign, BinsFallIntoTheirBandsWithEdgesBelongingToTheBandAbove) {
    float numbered[10];
    for (int b = 0; b < 10; ++b) numbered[b] = static_cast<float>(b);  // band b has gain b
    struct Case {
        int32_t rate, n;
        std::vector<std::pair<int32_t, int32_t>> bands;  // first bin of bands 1, 2, ... in order
        int32_t fixedFrom;                               // first bin of the fixed 0.5 bands, or n/2
    };
    // One band layout serves all three cases because rate / n is 93.75 Hz in each. Bin 256 is
    // therefore 24000 Hz, which is already n/2 for 512 bins, so the first case has no fixed band.
    const Case cases[] = {
        {48000, 512, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 7}, {6, 15}, {7, 29}, {8, 58}, {9, 114}}, 256},
        {96000, 1024, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 7}, {6, 15}, {7, 29}, {8, 58}, {9, 114}}, 256},
        {192000, 2048, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 7}, {6, 15}, {7, 29}, {8, 58}, {9, 114}}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.n));
        std::vector<float> h(c.n, -1.0f);
        equaliserResponse(numbered, c.rate, c.n, h.data());
        for (size_t b = 0; b < c.bands.size(); ++b) {
            const int32_t from = c.bands[b].second;
            const int32_t to = b + 1 < c.bands.size() ? c.bands[b + 1].second : c.fixedFrom;
            for (int32_t k = from; k < to; ++k) ASSERT_EQ(h[k], static_cast<float>(c.bands[b].first)) << "bin " << k;
        }
        for (int32_t k = c.fixedFrom; k < c.n / 2; ++k) ASSERT_EQ(h[k], 0.5f) << "bin " << k;
        // The mirror pairs bin k with n - 1 - k, so bin 0 matches the last bin, not bin 1 with the
        // last.
        for (int32_t k = 0; k < c.n; ++k) ASSERT_EQ(h[k], h[c.n - 1 - k]) << "mirror of bin " << k;
    }
}

TEST(FirDesign, ADesignerAskedAgainGivesWhatAFreshOneGives) {
    float a[10] = {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.1f};
    // Differs from a in the last gain only, so a designer that reuses earlier work must compare
    // all the gains to notice.
    float b[10] = {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.2f};
    struct Ask {
        const float* gains;
        int32_t rate, n;
    };
    // Each step repeats the previous request or changes one thing: gains, rate or length.
    // Returning to a after b or silence catches results kept from the wrong request.
    const Ask asks[] = {{a, 96000, 512}, {a, 96000, 512}, {b, 96000, 512}, {a, 96000, 512},
                        {a, 48000, 512}, {a, 48000, 1024}, {kSilent, 48000, 1024}, {a, 48000, 1024}};
    FirDesigner reused;
    for (const Ask& ask : asks) {
        std::vector<float> got(ask.n, -3.0f);
        reused.design(ask.gains, ask.rate, ask.n, got.data());
        EXPECT_EQ(got, design(ask.gains, ask.rate, ask.n)) << ask.rate << "/" << ask.n;
    }
}

TEST(FirDesign, LengthsWithoutAPlanGiveZeroTaps) {
    // 3 and 500 lie between the supported lengths 2 and 2048, so being in range is not enough. The
    // 7.0 fill proves that zeros are written.
    for (int32_t n : {1, 3, 500, 4096}) {
        std::vector<float> taps(n, 7.0f);
        FirDesigner designer;
        designer.design(kUnity, 48000, n, taps.data());
        for (float t : taps) ASSERT_EQ(t, 0.0f) << n;
    }
    EXPECT_TRUE(FirDesigner::supports(2));
    EXPECT_TRUE(FirDesigner::supports(2048));
    EXPECT_FALSE(FirDesigner::supports(4096));
    EXPECT_FALSE(FirDesigner::supports(0));
}

TEST(FirDesign, ControllerDesignsForItsConfiguredRateAndLength) {
    testing::FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();  // 96000, 512
    std::vector<float> taps(kWorkBufferLength, -1.0f);
    osc.fircoef(kUnity, taps.data());
    // The expected buffer has the same -1 tail, so the comparison also covers the elements past
    // the block length.
    EXPECT_EQ(taps, [] {
        std::vector<float> t(kWorkBufferLength, -1.0f);
        FirDesigner d;
        d.design(kUnity, 96000, 512, t.data());
        return t;
    }());
    // At 96000 half of the bins have gain 1 and half the fixed 0.5, so the centre tap, their mean,
    // is 0.75.
    EXPECT_NEAR(taps[256], 0.75f, 1e-6);
    EXPECT_EQ(taps[512], -1.0f);  // nothing past the block length
}

}  // namespace
}  // namespace scopelab
