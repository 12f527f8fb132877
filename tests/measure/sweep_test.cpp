// Frequency-response measurements run as a user runs them: a script with a
// tracking-generator pair, compiled, measuring through the loopback device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/offline_library.h"
#include "views/speana.h"

namespace scopelab {
namespace {

class ResponseRecorder : public Speana {
public:
    void network(const float* pha, const float* mag, int32_t count) override {
        blocksAtDraw.push_back(block);
        counts.push_back(count);
        lastPha.assign(pha, pha + count);
        lastMag.assign(mag, mag + count);
    }
    int64_t block = 0;
    std::vector<int64_t> blocksAtDraw;
    std::vector<int32_t> counts;
    std::vector<float> lastPha, lastMag;
};

struct Sweep : ::testing::Test {
    OfflineLibrary library{nullptr, true};
    WindowControls controls;
    ResponseRecorder response;
    Oscilloscope osc = testing::makeController(library, controls, {&response});

    void SetUp() override { osc.applicationDidFinishLaunching(); }
    void compile(const std::string& script) {
        controls.list.setString(script);
        osc.read();
        ASSERT_EQ(controls.errtext.stringValue(), "");
        osc.start();
    }
    void run(int64_t blocks) {
        for (int64_t b = 0; b < blocks; ++b) {
            ASSERT_TRUE(library.runBlock());
            ++response.block;
        }
    }
    // Runs until the sweep restarts at 10 Hz (netn back to 0).
    void runToSweepStart() {
        int32_t previous = osc.engine().netn;
        for (int b = 0; b < 4000; ++b) {
            run(1);
            if (osc.engine().netn == 0 && previous != 0) return;
            previous = osc.engine().netn;
        }
        FAIL() << "the sweep never restarted";
    }
};

TEST_F(Sweep, ExampleOneThroughTheLoopbackIsFlatAndCalibratesToZero) {
    osc.example1();
    compile(controls.list.string());
    runToSweepStart();
    const int64_t sweepStart = response.block;
    runToSweepStart();
    const int64_t sweepBlocks = response.block - sweepStart;
    // 51 points of 31 blocks: 8.43 s at 96000 samples per second in blocks of 512.
    EXPECT_NEAR(static_cast<double>(sweepBlocks) * 512 / 96000, 8.4, 0.1);
    ASSERT_GE(response.blocksAtDraw.size(), 60u);
    for (size_t i = response.blocksAtDraw.size() - 50; i < response.blocksAtDraw.size(); ++i) {
        EXPECT_EQ(response.blocksAtDraw[i] - response.blocksAtDraw[i - 1], 31);
        EXPECT_EQ(response.counts[i], 50);
    }
    // The loopback's magnitude is flat within 0.5 dB (0.025 of a decade) over the middle points.
    const auto [low, high] = std::minmax_element(response.lastMag.begin() + 8, response.lastMag.end() - 4);
    EXPECT_LT(*high - *low, 0.025f);

    osc.cal();
    runToSweepStart();  // a full sweep against the reference
    ASSERT_EQ(response.lastMag.size(), 50u);
    // The lowest points carry detector ripple (twice the tone frequency passes
    // the 7 Hz filters in part) that differs from sweep to sweep.
    for (size_t k = 8; k < 50; ++k) {
        EXPECT_NEAR(response.lastMag[k], 0.0f, 0.01f) << "point " << k;
        EXPECT_NEAR(response.lastPha[k], 0.0f, 0.01f) << "point " << k;
    }
}

TEST_F(Sweep, AnEqualiserBandCutBy20dBShowsAsADipOfOneDecade) {
    PopupControl rate;
    rate.selectTag(1);  // 48000
    osc.ratechanged(rate);
    controls.eq5.setFloatValue(10.0f);  // 650 to 1350 Hz at 10 %
    osc.example1();
    std::string script = controls.list.string();
    const std::string stimulus = "Lch=gain(Lo_I,1)\n";
    ASSERT_NE(script.find(stimulus), std::string::npos);
    script.replace(script.find(stimulus), stimulus.size(), "Lch=fir1(Lo_I,1)\n");
    compile(script);
    runToSweepStart();
    runToSweepStart();
    ASSERT_EQ(response.lastMag.size(), 50u);
    const double ratio = std::pow(48000.0 / 20.0, 1.0 / 50.0);
    std::vector<float> flat;
    std::vector<std::pair<double, float>> band;
    for (int k = 0; k < 50; ++k) {
        const double f = 10.0 * std::pow(ratio, k + 1);  // point k is taken after k + 1 steps from 10 Hz
        const float m = response.lastMag[k];
        if ((f > 150 && f < 350) || (f > 3000 && f < 20000)) flat.push_back(m);
        if (f > 800 && f < 1150) band.emplace_back(f, m);
    }
    ASSERT_FALSE(flat.empty());
    ASSERT_FALSE(band.empty());
    const auto [low, high] = std::minmax_element(flat.begin(), flat.end());
    EXPECT_LT(*high - *low, 0.05f);  // flat elsewhere within 1 dB
    const float level = (*high + *low) / 2;
    // Frequency sampling leaves some ripple inside the band.
    for (auto [f, m] : band) EXPECT_NEAR(m - level, -1.0f, 0.2f) << f << " Hz";
}

}  // namespace
}  // namespace scopelab
