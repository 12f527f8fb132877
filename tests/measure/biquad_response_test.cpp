// The exact response the device tests hold the tool to: PipeWire's biquad
// designs evaluated in double, against what is known of them in closed form.

#include <gtest/gtest.h>

#include "tests/support/biquad_response.h"

namespace scopelab {
namespace {

using namespace testing;

// The high-pass at resonance 0 dB is the bilinear transform of the analog
// Butterworth s^2 / (s^2 + sqrt2 s + 1) at the prewarped frequency
// tan(pi f / rate) / tan(pi fc / rate): -3.0103 dB and +90 degrees at fc, 1 at
// half the rate, and the analog value at every frequency between.
TEST(BiquadResponse, HighpassIsTheBilinearButterworth) {
    for (const int32_t rate : {48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        const double fc = 100;
        const Biquad b = designHighpass(2 * fc / rate, 0);
        EXPECT_NEAR(decibels(responseAt(b, fc, rate)), -10 * std::log10(2.0), 1e-9);
        EXPECT_NEAR(degrees(responseAt(b, fc, rate)), 90, 1e-9);
        EXPECT_NEAR(std::abs(responseAt(b, rate / 2.0, rate) - 1.0), 0, 1e-12);
        for (const double hz : sweepFrequencies(rate, 50)) {
            const double w = std::tan(kBiquadPi * hz / rate) / std::tan(kBiquadPi * fc / rate);
            const std::complex<double> analog = -w * w / std::complex<double>(1 - w * w, std::sqrt(2.0) * w);
            EXPECT_NEAR(std::abs(responseAt(b, hz, rate) / analog - 1.0), 0, 1e-9) << hz << " Hz";
        }
    }
}

// The peaking filter reaches its gain at f0 with no phase, and is flat far from it.
TEST(BiquadResponse, PeakingReachesItsGainAtItsFrequency) {
    const Biquad b = designPeaking(2 * 20.0 / 48000, 10, 20);
    EXPECT_NEAR(decibels(responseAt(b, 20, 48000)), 20, 1e-9);
    EXPECT_NEAR(degrees(responseAt(b, 20, 48000)), 0, 1e-6);  // at the resonance, to its conditioning
    EXPECT_NEAR(decibels(responseAt(b, 10000, 48000)), 0, 1e-4);
}

// The device's own rounding is kept, as it matters far beyond the bounds'
// 1e-3 dB / 1e-2 degrees where the poles crowd DC: at 192000 Hz the float
// design moves the 100 Hz high-pass's 10 Hz point by 0.06 dB and its 100 Hz
// point by 0.28 degrees; at 48000 Hz and 1 kHz it is below 1e-4 of either.
TEST(BiquadResponse, TheDevicesFloatDesignIsTheOneEvaluated) {
    const Biquad device = pipewireHighpass(100, 0, 192000);
    EXPECT_EQ(device.a1, static_cast<double>(static_cast<float>(device.a1)));
    auto moved = [](int32_t rate, double hz) {
        const std::complex<double> ideal = responseAt(designHighpass(2 * 100.0 / rate, 0), hz, rate);
        const std::complex<double> h = responseAt(pipewireHighpass(100, 0, rate), hz, rate);
        return std::pair{std::fabs(decibels(h) - decibels(ideal)), std::fabs(degrees(h) - degrees(ideal))};
    };
    EXPECT_GT(moved(192000, 10).first, 0.05);
    EXPECT_GT(moved(192000, 100).second, 0.25);
    EXPECT_LT(moved(48000, 1000).first, 1e-4);
    EXPECT_LT(moved(48000, 1000).second, 1e-4);
}

// The sweep's frequencies are the tool's: 10 Hz x R^k, as its FRD rows read them.
TEST(BiquadResponse, SweepFrequenciesAreTheToolsPoints) {
    const std::vector<double> hz = sweepFrequencies(96000, 50);
    ASSERT_EQ(hz.size(), 50u);
    EXPECT_DOUBLE_EQ(hz[0], 10);
    EXPECT_NEAR(hz[1], 11.847448, 1e-5);
    EXPECT_NEAR(hz[49], 40515.050781, 0.1);
}

}  // namespace
}  // namespace scopelab
