/*
 * Drives the controller through a fake audio library and checks the response points, the
 * calibration reference and how often the curve is drawn. Input blocks go in through runBlock(),
 * while point() writes a vector straight into the engine and calls netdraw(); results are read
 * from the engine's arrays and from the recorder. Order matters for calibration: a press of cal()
 * changes the switch at once, but the reference is stored only when the next block runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;

// Keeps the count of each draw but only the latest points, copied because the engine's arrays
// change between draws.
class CurveRecorder : public Speana {
public:
    void network(const float* pha, const float* mag, int32_t count) override {
        counts.push_back(count);
        lastPha.assign(pha, pha + count);
        lastMag.assign(mag, mag + count);
    }
    std::vector<int32_t> counts;
    std::vector<float> lastPha, lastMag;
};

struct Measurement : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    CurveRecorder curve;
    // Built from the three members above, which therefore have to be declared before it and
    // outlive it.
    Oscilloscope osc = testing::makeController(library, controls, {&curve});
    std::vector<float> left = std::vector<float>(512, 0.0f), right = left;

    void SetUp() override { osc.applicationDidFinishLaunching(); }
    void runBlock() {
        // Copies are delivered so that the fixture's own channels stay as the test set them.
        std::vector<float> l = left, r = right;
        library.lastInput->deliver(l, r);
    }
    void point(int k, float re, float im) {
        osc.engine().netn = k;
        osc.engine().re[k] = re;
        osc.engine().im[k] = im;
        // The argument is a count, not an index: point 3 needs 4 points drawn.
        osc.netdraw(k + 1);
    }
};

TEST_F(Measurement, PointsAreLogMagnitudeOfTenTimesTheVectorAndPhaseInTurns) {
    struct Case { float re, im, mag, pha; } cases[] = {
        {0.0f, 0.0f, -12.0f, 0.0f},        // the zero vector
        {0.1f, 0.0f, 0.0f, 0.0f},          // |v| = 0.1: log10(1) = 0
        {0.0f, 1.0f, 1.0f, 0.25f},         // a quarter turn
        {-1.0f, 0.0f, 1.0f, 0.5f},
        {0.0f, -0.01f, -1.0f, -0.25f},
    };
    for (const auto& c : cases) {
        // Set before each case so that the check below shows netdraw() clearing them.
        osc.engine().chirpsw1 = osc.engine().chirpsw2 = osc.engine().chirpsw3 = 1;
        point(3, c.re, c.im);
        EXPECT_NEAR(osc.engine().mag[3], c.mag, 1e-6) << c.re << "," << c.im;
        EXPECT_NEAR(osc.engine().pha[3], c.pha, 1e-6) << c.re << "," << c.im;
        EXPECT_EQ(osc.engine().chirpsw1 + osc.engine().chirpsw2 + osc.engine().chirpsw3, 0);
    }
    EXPECT_EQ(curve.counts.back(), 4);
}

TEST_F(Measurement, CalibrationSubtractsTheReferenceAndFoldsThePhase) {
    osc.engine().pha.fill(0.0f);
    osc.cal();
    EXPECT_TRUE(osc.calibrationOn());
    runBlock();  // the cycle takes the reference
    ASSERT_EQ(testing::ControllerSeam::switches(osc).calsw.load(), CycleSwitches::kCalibrationOn);
    // Phase differences of 0.7 and -0.6 turns, from references chosen here.
    struct Case { float reference, measuredTurns, shown; } cases[] = {
        {-0.45f, 0.25f, -0.3f},  // 0.7 -> -0.3
        {0.35f, -0.25f, 0.4f},   // -0.6 -> 0.4
        {0.0f, 0.25f, 0.25f},
    };
    for (const auto& c : cases) {
        osc.engine().calph[5] = c.reference;
        // The vector below has length 0.1, which reads log10(10 * 0.1) = 0 uncalibrated, so
        // subtracting this reference leaves -1.
        osc.engine().calmg[5] = 1.0f;
        const float angle = static_cast<float>(c.measuredTurns * 2 * M_PI);
        point(5, 0.1f * std::cos(angle), 0.1f * std::sin(angle));
        EXPECT_NEAR(osc.engine().pha[5], c.shown, 1e-5);
        EXPECT_NEAR(osc.engine().mag[5], -1.0f, 1e-5);
    }
}

TEST_F(Measurement, CalibrationPressesToggleAndAThirdPressStoresANewReference) {
    osc.engine().mag.fill(0.5f);
    osc.cal();
    runBlock();
    EXPECT_EQ(osc.engine().calmg[100], 0.5f);
    osc.cal();  // second press: off, the reference stays
    EXPECT_FALSE(osc.calibrationOn());
    osc.engine().mag.fill(-2.0f);
    runBlock();
    EXPECT_EQ(osc.engine().calmg[100], 0.5f);
    osc.cal();  // third press: the current response is the new reference
    runBlock();
    EXPECT_EQ(osc.engine().calmg[100], -2.0f);
    EXPECT_EQ(testing::ControllerSeam::switches(osc).calsw.load(), CycleSwitches::kCalibrationOn);
    // Off, then on and off again before any block: nothing is taken.
    osc.cal();
    osc.cal();
    osc.cal();
    // Differs from the stored -2, so a reference taken by mistake would show.
    osc.engine().mag.fill(7.0f);
    runBlock();
    EXPECT_EQ(osc.engine().calmg[100], -2.0f);
    EXPECT_FALSE(osc.calibrationOn());
}

TEST_F(Measurement, AFrespScriptWithoutTgDrawsEveryIntenPlusOneBlocksUpToTheCurrentPoint) {
    osc.network().setSpesw(1);
    osc.network().setInten(2);
    osc.publishNetwork();
    osc.engine().netn = 7;
    // With inten at 2 a draw comes every third block, so nine blocks give three, each of netn + 1
    // = 8 points.
    for (int b = 0; b < 9; ++b) runBlock();
    EXPECT_EQ(curve.counts, (std::vector<int32_t>{8, 8, 8}));
    // The count handed on never exceeds the 512 points.
    osc.engine().netn = 511;
    osc.netdraw(100000);
    osc.netdraw(-5);
    // The two direct calls are the last two entries: 100000 is cut to 512 and -5 is raised to 0.
    EXPECT_EQ(curve.counts[curve.counts.size() - 2], 512);
    EXPECT_EQ(curve.counts.back(), 0);
}

}  // namespace
}  // namespace scopelab
