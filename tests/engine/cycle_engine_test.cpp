// The engine inside the block cycle: what the cycle adds around the command
// loop (sliders read per block, the equaliser design, denormal flushing,
// finite states, fresh cycle variables) seen from the delivered and pushed
// blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "script/command_rows.h"
#include "filters/iir_design.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;

struct CycleEngine : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    std::vector<float> left, right;

    void SetUp() override {
        osc.applicationDidFinishLaunching();  // 96000 Hz, 512 samples
    }
    void row(int32_t op, int32_t dst, int32_t a, int32_t b, float p1 = 0, float p2 = 0) {
        appendCommand(osc.network().commands(), op, dst, a, b, p1, p2);
        osc.publishNetwork();
    }
    // Delivers one block; returns the pushed left and right channels.
    std::pair<std::vector<float>, std::vector<float>> block(std::vector<float> l, std::vector<float> r) {
        library.lastInput->deliver(l, r);
        return {library.lastOutput->pushedLeft, library.lastOutput->pushedRight};
    }
    std::pair<std::vector<float>, std::vector<float>> block(float l, float r, int n = 512) {
        return block(std::vector<float>(n, l), std::vector<float>(n, r));
    }
};

bool allFinite(const std::vector<float>& x) {
    for (float v : x) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

TEST_F(CycleEngine, ANonFiniteSampleLeavesNoStateNonFiniteAfterTheBlock) {
    row(kOpIir1, 5, kLch, 999);
    row(kOpFir1, 6, kLch, 999, 1);
    row(kOpFir2, 7, kRch, 999, 1);
    row(kOpAdd, 8, 5, 6);
    row(kOpAdd, kLch, 8, 7);
    row(kOpSin, kRch, 999, 999, std::numeric_limits<float>::infinity(), 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> l(512, 0.25f), r(512, -0.25f);
    l[100] = nan;
    r[200] = inf;
    const auto [outL, outR] = block(l, r);
    EXPECT_FALSE(allFinite(outL));  // the block carries what the arithmetic gives
    EXPECT_FALSE(allFinite(outR));

    const EngineState& s = osc.engine();
    for (double z : {s.z11, s.z12, s.z21, s.z22, s.ph1, s.ph2, s.ph3, s.ph4, s.ph5, s.ph6}) EXPECT_TRUE(std::isfinite(z));
    for (float f : s.firbuf1) ASSERT_TRUE(std::isfinite(f));
    for (float f : s.firbuf2) ASSERT_TRUE(std::isfinite(f));
    EXPECT_EQ(s.z11, 0.0);
    EXPECT_EQ(s.ph2, 0.0);

    // The next scripts run normally again.
    osc.network().commands().commtotal = 0;
    row(kOpIir1, 5, kLch, 999);
    row(kOpFir1, 6, kLch, 999, 1);
    row(kOpAdd, kLch, 5, 6);
    row(kOpSin, kRch, 999, 999, 1000, 2);
    const auto [nextL, nextR] = block(0.25f, -0.25f);
    EXPECT_TRUE(allFinite(nextL));
    EXPECT_TRUE(allFinite(nextR));
    EXPECT_NEAR(nextR[0], std::sin(6.283185307179586 * 1000 / 96000), 1e-6);  // the phase restarted at 0
}

TEST_F(CycleEngine, SubnormalNumbersAreFlushedInsideTheCycleOnly) {
    row(kOpGain, kLch, kLch, 999, 1);
    row(kOpGain, kRch, kRch, 999, 0.5f);
    const float tiny = 1.0e-40f;  // subnormal
    ASSERT_TRUE(std::fpclassify(tiny) == FP_SUBNORMAL);
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned before = _mm_getcsr();
#endif
    const auto [outL, outR] = block(tiny, 1.0e-30f);
    EXPECT_EQ(outL[0], 0.0f);  // a subnormal input reads as zero
    EXPECT_EQ(outR[0], 0.5e-30f);
#if defined(__SSE__) || defined(__x86_64__)
    EXPECT_EQ(_mm_getcsr(), before);  // the caller's mode is back
#endif
    volatile float x = tiny;
    EXPECT_EQ(std::fpclassify(x * 1.0f), FP_SUBNORMAL);
}

TEST_F(CycleEngine, OperandsResultAndUserBuffersStartEveryBlockAtZero) {
    row(kOpGain, kLch, 999, 999, 1);   // reads the first operand before anything sets it
    row(kOpAdd, kRch, 5, 5);           // reads buffer 5 before anything writes it
    row(kOpVolume, 99, kLch, 999, 7);  // slider factor before any slider was chosen
    row(kOpGain, 5, kLch, 999, 1);
    row(kOpGain, 99, kRch, 999, 1);    // leaves 0.75 as the operand for the next block
    for (int b = 0; b < 3; ++b) {
        const auto [outL, outR] = block(0.5f, 0.75f);
        EXPECT_EQ(outL, std::vector<float>(512, 0.0f));
        EXPECT_EQ(outR, std::vector<float>(512, 0.0f));
    }
}

TEST_F(CycleEngine, VfoFollowsItsSliderFromTheNextBlock) {
    row(kOpVfo, kLch, 999, 999, 2, 1);
    controls.vol2.setFloatValue(0.1f);
    const auto first = block(0.0f, 0.0f).first;
    controls.vol2.setFloatValue(0.2f);
    const auto second = block(0.0f, 0.0f).first;
    double phase = 0;
    for (int j = 0; j < 1024; ++j) {
        const float v = j < 512 ? 0.1f : 0.2f;
        phase += static_cast<double>(v) * 6.28318 * 0.5;
        const float got = j < 512 ? first[j] : second[j - 512];
        ASSERT_EQ(got, std::sin(static_cast<float>(phase))) << j;
        if (phase > 6.28318) phase -= 6.28318;
    }
}

TEST_F(CycleEngine, BothIirFiltersRunTheCoefficientsDesignedLast) {
    osc.iirlpfcoef(100);
    osc.iirlpfcoef(1000);
    row(kOpIir1, 5, kLch, 999);
    row(kOpIir2, 6, kLch, 999);
    row(kOpGain, kLch, 5, 999, 1);
    row(kOpGain, kRch, 6, 999, 1);
    std::vector<float> x(512);
    for (int j = 0; j < 512; ++j) x[j] = std::sin(0.3f * static_cast<float>(j));
    const auto [outL, outR] = block(x, x);
    EXPECT_EQ(outL, outR);
    const IirCoefficients k = designIirLowpass(1000, 96000);
    double z1 = 0, z2 = 0;
    for (int j = 0; j < 512; ++j) {
        const float t = static_cast<float>(k.a1 * z1 + x[j]);
        const float w = static_cast<float>(k.a2 * z2 + t);
        const float u = static_cast<float>(k.b0 * w);
        const float v = static_cast<float>(k.b1 * z1 + u);
        const float y = static_cast<float>(k.b2 * z2 + v);
        z2 = z1;
        z1 = w;
        ASSERT_EQ(outL[j], y) << j;
    }
}

TEST_F(CycleEngine, EqualiserAtFullGainsPassesTheInputDelayedByHalfABlock) {
    // At 48000 every bin lies in bands 1 to 9, so sliders at 100 % design a
    // unit impulse at N/2.
    controls.rateMenu.selectTag(1);
    osc.ratechanged(controls.rateMenu);
    row(kOpFir1, kLch, kLch, 999, 1);
    row(kOpFir2, kRch, kRch, 999, 1);
    std::vector<float> history(1536);
    for (int j = 0; j < 1536; ++j) history[j] = std::sin(0.01f * static_cast<float>(j * j % 977));
    for (int b = 0; b < 3; ++b) {
        std::vector<float> l(history.begin() + 512 * b, history.begin() + 512 * (b + 1));
        std::vector<float> r(l);
        for (float& v : r) v = -v;
        const auto [outL, outR] = block(l, r);
        for (int j = 0; j < 512; ++j) {
            const int source = 512 * b + j - 256;
            const float want = source < 0 ? 0.0f : history[source];
            ASSERT_NEAR(outL[j], want, 1e-5) << "block " << b << " sample " << j;
            ASSERT_NEAR(outR[j], -want, 1e-5) << "block " << b << " sample " << j;
        }
    }
}

TEST_F(CycleEngine, EqualiserSlidersTakeEffectFromTheNextBlock) {
    row(kOpFir1, kLch, kLch, 999, 1);
    controls.rateMenu.selectTag(1);
    osc.ratechanged(controls.rateMenu);
    std::vector<float> impulse(512, 0.0f);
    impulse[300] = 1.0f;
    block(impulse, impulse);
    // The impulse reaches the output 256 samples later, in the next block,
    // through the taps of that block: all sliders at 50 % halve it.
    for (SliderControl* eq : {&controls.eq1, &controls.eq2, &controls.eq3, &controls.eq4, &controls.eq5,
                              &controls.eq6, &controls.eq7, &controls.eq8, &controls.eq9}) {
        eq->setFloatValue(50.0f);
    }
    const auto out = block(0.0f, 0.0f).first;
    EXPECT_NEAR(out[43], 0.0f, 1e-6);
    EXPECT_NEAR(out[44], 0.5f, 1e-6);
    EXPECT_NEAR(out[45], 0.0f, 1e-6);
}

}  // namespace
}  // namespace scopelab
