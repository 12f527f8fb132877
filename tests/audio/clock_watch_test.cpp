// A stream's frames against the clock: whole periods lost or repeated are
// found; late callbacks that catch up, bursts of callbacks and a device clock
// a little off are not slips.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/clock_watch.h"

namespace scopelab {
namespace {

constexpr double kRate = 48000;
constexpr uint32_t kPeriod = 512;
constexpr double kSeconds = kPeriod / kRate;

struct SlipCase {
    const char* name;
    int callbacks;
    // The time of callback k (its frames are always one period).
    std::function<double(int)> time;
    uint64_t slips;
    friend void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.name; }
};

class ClockSlips : public testing::TestWithParam<SlipCase> {};

TEST_P(ClockSlips, CountsWholePeriodsLostOrRepeatedAndNothingElse) {
    const SlipCase& c = GetParam();
    ClockWatch watch;
    watch.reset(kRate);
    uint64_t counted = 0, found = 0;
    for (int k = 0; k < c.callbacks; ++k) {
        const uint64_t slipped = watch.tick(kPeriod, 100.0 + c.time(k));
        counted += slipped;
        found += slipped > 0 ? 1 : 0;
    }
    EXPECT_EQ(counted, c.slips);
    EXPECT_EQ(watch.slips(), c.slips);
    // A dropout for each callback that found periods lost or repeated.
    EXPECT_EQ(watch.slipEvents(), found);
}

// Callbacks past the first second (94 at this rate) may slip.
constexpr int kAfter = 200;

INSTANTIATE_TEST_SUITE_P(
    Times, ClockSlips,
    testing::Values(
        SlipCase{"OnTime", 2000, [](int k) { return k * kSeconds; }, 0},
        SlipCase{"APeriodLost", 2000, [](int k) { return (k + (k >= kAfter ? 1 : 0)) * kSeconds; }, 1},
        SlipCase{"TwoPeriodsLostAtOnce", 2000, [](int k) { return (k + (k >= kAfter ? 2 : 0)) * kSeconds; }, 2},
        SlipCase{"APeriodRepeated", 2000, [](int k) { return (k - (k >= kAfter ? 1 : 0)) * kSeconds; }, 1},
        SlipCase{"LostThenRepeatedLater", 2000,
                 [](int k) { return (k + (k >= kAfter && k < 2 * kAfter ? 1 : 0)) * kSeconds; }, 2},
        // A callback three periods late, the next ones back to back until caught up.
        SlipCase{"ALateCallbackThatCatchesUp", 2000,
                 [](int k) { return (k >= kAfter && k < kAfter + 3 ? kAfter + 3 : k) * kSeconds; }, 0},
        // Twenty callbacks two periods late (a busy machine), then caught up.
        SlipCase{"AStretchOfLateCallbacksThatCatchesUp", 2000,
                 [](int k) { return (k >= kAfter && k < kAfter + 20 ? k + 2 : k) * kSeconds; }, 0},
        // Four callbacks at once each four periods (a server's quantum of four periods).
        SlipCase{"BurstsOfFour", 4000, [](int k) { return (k / 4 * 4 + 3) * kSeconds; }, 0},
        // The device's clock 200 ppm fast against the steady clock, for 40 s.
        SlipCase{"ADeviceClockOff", 4000, [](int k) { return k * kSeconds * (1 + 200e-6); }, 0},
        // The first callbacks at once, the next a period late: the stream's start.
        SlipCase{"AStartThatComesInABurst", 2000, [](int k) { return (k < 3 ? 0 : k + 1) * kSeconds; }, 0},
        SlipCase{"JitterOfAThirdOfAPeriod", 2000, [](int k) { return (k + (k % 7) / 21.0) * kSeconds; }, 0}),
    [](const testing::TestParamInfo<SlipCase>& info) { return std::string(info.param.name); });

// A flagged xrun takes the offsets anew: what the device reported is not
// counted again as a slip.
TEST(ClockWatch, AReportedXrunIsNotCountedAgain) {
    ClockWatch watch;
    watch.reset(kRate);
    uint64_t counted = 0;
    for (int k = 0; k < 2000; ++k) {
        if (k == kAfter) watch.rebase();
        counted += watch.tick(kPeriod, (k + (k >= kAfter ? 1 : 0)) * kSeconds);
    }
    EXPECT_EQ(counted, 0u);
}

}  // namespace
}  // namespace scopelab
