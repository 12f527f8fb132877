#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "filters/iir_design.h"

namespace scopelab {
namespace {

double dcGain(const IirCoefficients& c) { return (c.b0 + c.b1 + c.b2) / (1 - c.a1 - c.a2); }

// No pole of 1 - a1 z^-1 - a2 z^-2 outside the unit circle beyond what the
// 32-bit design itself rounds to (it puts the poles of the lowest cut-offs on
// the circle).
bool stable(const IirCoefficients& c) { return 1 + c.a2 > 0 && 1 - c.a2 - std::fabs(c.a1) > -1e-6; }

TEST(IirDesign, KnownCutOffs) {
    const IirCoefficients k1000 = designIirLowpass(1000, 48000);
    EXPECT_NEAR(k1000.a1, 1.8153, 0.0001);
    EXPECT_NEAR(k1000.a2, -0.8310, 0.0001);
    EXPECT_NEAR(k1000.b0, 0.003916, 0.000001);
    EXPECT_EQ(k1000.b1, 2 * k1000.b0);
    EXPECT_NEAR(dcGain(k1000), 1.0, 0.00001);

    const IirCoefficients zero = designIirLowpass(0, 48000);
    EXPECT_EQ(zero.a1, 2.0);
    EXPECT_EQ(zero.a2, -1.0);
    EXPECT_EQ(zero.b0, 0.0);
    EXPECT_EQ(zero.b1, 0.0);
    EXPECT_EQ(zero.b2, 0.0);

    const IirCoefficients quarter = designIirLowpass(12000, 48000);
    EXPECT_NEAR(quarter.a1, 0.0, 1e-7);
    EXPECT_NEAR(quarter.a2, -0.171573, 1e-6);
    EXPECT_NEAR(quarter.b0, 0.292893, 1e-6);
    EXPECT_NEAR(quarter.b1, 0.585786, 1e-6);

    // The 32-bit design drifts at very low cut-offs.
    EXPECT_NEAR(dcGain(designIirLowpass(7, 96000)), 0.88, 0.01);
    EXPECT_NEAR(dcGain(designIirLowpass(10, 48000)), 0.93, 0.01);
}

TEST(IirDesign, ComputedInFloatAndStoredWidened) {
    for (int32_t fc : {7, 10, 1000, 12000, 20000}) {
        const IirCoefficients c = designIirLowpass(fc, 48000);
        for (double v : {c.a1, c.a2, c.b0, c.b1, c.b2}) EXPECT_EQ(v, static_cast<double>(static_cast<float>(v)));
        EXPECT_EQ(c.b1, 2 * c.b0);
        EXPECT_EQ(c.b2, c.b0);
    }
}

// Cut-offs below 0 or from half the rate on would give an unstable set.
TEST(IirDesign, CutOffsOutsideTheLowPassRangeAreClampedToStableSets) {
    for (int32_t rate : {48000, 96000, 192000}) {
        const IirCoefficients highest = designIirLowpass((rate - 1) / 2, rate);
        for (int32_t fc : {rate / 2, rate * 3 / 4, rate, INT32_MAX}) {
            const IirCoefficients c = designIirLowpass(fc, rate);
            EXPECT_EQ(c.a1, highest.a1) << fc;
            EXPECT_EQ(c.a2, highest.a2) << fc;
            EXPECT_EQ(c.b0, highest.b0) << fc;
        }
        EXPECT_TRUE(stable(highest)) << rate;
        for (int32_t fc : {-1, -1000, INT32_MIN}) EXPECT_EQ(designIirLowpass(fc, rate).a1, 2.0) << fc;
        for (int32_t fc : {1, 7, 1000, rate / 4, rate / 2 - 100}) EXPECT_TRUE(stable(designIirLowpass(fc, rate))) << fc;
    }
}

}  // namespace
}  // namespace scopelab
