// A rate chosen after the compile makes the exponential sweep of a script
// again for the new rate, as a compile would: its plan, and the passes the
// cycle then sends and captures, follow the rate.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/popup_tables.h"
#include "tests/support/launched_controller.h"

namespace scopelab {
namespace {

using Launched = testing::LaunchedController;

TEST_F(Launched, ARateChosenAfterTheCompileMakesTheSweepAgainAtThatRate) {
    controls.list.setString("Sweep=expsweep(Lch,0)\nLch=gain(Sweep,1)");
    osc.read();
    const SweepMeasurement& m = osc.sweepMeasurement();
    ASSERT_TRUE(m.active());
    ASSERT_EQ(m.sweepPlan().rate, 96000);
    const struct {
        int32_t tag, rate;
        int64_t length;  // the length used at the defaults
    } cases[] = {{1, 48000, 261516}, {3, 192000, 176055}, {2, 96000, 244119}};
    PopupControl menu;
    for (const auto& c : cases) {
        menu.selectTag(c.tag);
        osc.ratechanged(menu);
        ASSERT_TRUE(m.active()) << c.rate;
        EXPECT_EQ(m.sweepPlan().rate, c.rate);
        EXPECT_EQ(m.sweepPlan().stopHz, c.rate / 2.0);
        EXPECT_EQ(m.sweepPlan().length, c.length);

        // One pass through the cycle, its output looped back a block later:
        // measured at the new rate, up to half of it.
        std::vector<float> left(512, 0.0f), right(512, 0.0f);
        for (int b = 0; b < 4000 && m.measured() == 0; ++b) {
            testing::FakeCard* out = library.lastOutput;
            if (out && out->pushedLeft.size() == left.size()) left = out->pushedLeft;
            library.lastInput->deliver(left, right);
            osc.sweepMeasurement().follow();
        }
        ASSERT_EQ(m.measured(), 1u) << c.rate;
        EXPECT_EQ(m.latest().rate, c.rate);
        EXPECT_EQ(m.latest().response.back().hz, c.rate / 2.0);
        EXPECT_NEAR(m.latest().delaySamples, 512, 1e-3);
        library.log.clear();
    }
}

}  // namespace
}  // namespace scopelab
