// A dropout in the middle of a live sweep through PipeWire's ALSA plugin:
// the input card's callback stalls once for longer than the output's slack,
// so the output runs dry. The sweep it fell in is flagged from the point it
// touched on (the points before it stay precise), the next sweep measures
// every point again, and the loop's delay, which the underrun moved (the
// slack grew by a block and the fill settled on it), is measured anew
// rather than taken from before. The underrun is counted against the point
// it touched, and the sweep is named with it then and after.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/device_choice.h"
#include "audio/portaudio_library.h"
#include "measure/precise_detector.h"
#include "measure/precise_response.h"
#include "tests/support/block_rate.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/watched_library.h"
#include "tests/tools/measured_band.h"

namespace scopelab {
namespace {

using testing::waitUntil;

// Milliseconds the next input callback stalls for (0: none).
std::atomic<int> stallMs{0};
void stallOnce() {
    if (const int ms = stallMs.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Sweeps {
    uint64_t sequence = 0;
    PreciseSweep last;
};

TEST(DropoutMarking, AStalledCallbackMidSweepFlagsWhatItTouchedAndTheDelayIsMeasuredAgain) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    PortAudioLibrary inner;
    testing::WatchedLibrary library(inner, testing::CallbackHooks{&stallOnce, nullptr, true});
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();
    ASSERT_TRUE(selectDevice(controls.popup, "ALSA: pipewire"));
    ASSERT_TRUE(selectDevice(controls.deviceMenu, "ALSA: pipewire"));
    controls.rateMenu.selectTag(1);
    osc.ratechanged(controls.rateMenu);
    // Ten points of 0.2 s: two seconds a sweep.
    controls.list.setString(testing::bandScript(10, 0.2));
    osc.read();
    osc.showPendingMessages();
    ASSERT_EQ(controls.errtext.stringValue(), "");

    // The complete sweep after `after`, within `seconds`.
    auto nextSweep = [&](uint64_t after, double seconds, PreciseSweep& out) {
        return waitUntil(
            [&] {
                const PreciseSweep& s = osc.preciseDetector().latest();
                if (!s.complete || s.sequence <= after) return false;
                out = s;
                return true;
            },
            seconds);
    };
    auto precisePoints = [](const PreciseSweep& s) {
        int n = 0;
        for (int k = 0; k < s.steps; ++k) n += s.points[k].precise() ? 1 : 0;
        return n;
    };

    // A clean sweep with its loop delay measured.
    PreciseSweep before;
    uint64_t seen = 0;
    ASSERT_TRUE(nextSweep(seen, 10, before));
    ASSERT_TRUE(nextSweep(before.sequence, 5, before));
    ASSERT_EQ(precisePoints(before), before.steps) << "a dropout before the stall; the path is not clean";
    ASSERT_GE(before.loopDelay, 0);
    const CardCounters out0 = osc.cards().output()->counters();

    // Half-way through the next sweep, the input callback stalls for 100 ms,
    // five times the normal slack.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    stallMs.store(100);
    ASSERT_TRUE(waitUntil([] { return stallMs.load() == 0; }, 2));
    PreciseSweep touched;
    ASSERT_TRUE(nextSweep(before.sequence, 5, touched));
    const CardCounters out1 = osc.cards().output()->counters();
    EXPECT_GE(out1.underruns, out0.underruns + 1) << "the stall did not run the output dry";
    EXPECT_GT(out1.slackSeconds, out0.slackSeconds) << "the slack grows on the evidence of the underrun";

    // The stall's sweep: precise up to the touched point, flagged from there on.
    int firstFlagged = -1;
    for (int k = 0; k < touched.steps; ++k) {
        if (!touched.points[k].precise()) {
            firstFlagged = k;
            break;
        }
    }
    ASSERT_GE(firstFlagged, 1) << "the points before the stall are precise, a point after it is flagged";
    for (int k = firstFlagged; k < touched.steps; ++k) {
        EXPECT_TRUE(touched.points[k].flags & precise_flags::kDropout) << "point " << k;
    }
    EXPECT_LT(touched.loopDelay, 0) << "the delay from before the dropout is not used for its windows";
    // The underrun counts against the point it touched first, and the sweep is named with it.
    EXPECT_GE(touched.points[firstFlagged].dropouts, 1u) << "point " << firstFlagged;
    uint64_t counted = 0;
    for (int k = 0; k < touched.steps; ++k) counted += touched.points[k].dropouts;
    EXPECT_GT(touched.number, before.number);
    ASSERT_GE(touched.dropouts.kept, 1);
    EXPECT_EQ(touched.dropouts.last[static_cast<size_t>(touched.dropouts.kept - 1)].sweep, touched.number);
    EXPECT_EQ(touched.dropouts.last[static_cast<size_t>(touched.dropouts.kept - 1)].dropouts, counted);
    const std::string named = preciseResponse(touched, false, nullptr).dropoutText();
    EXPECT_NE(named.find("sweep " + std::to_string(touched.number) + ": "), std::string::npos) << named;
    EXPECT_NE(named.find(" " + std::to_string(firstFlagged) + " ("), std::string::npos) << named;
    std::printf("%s\n", named.c_str());
    { const CardCounters i1 = osc.cards().input()->counters(); std::printf("DEBUG out u %llu->%llu o %llu->%llu in o %llu\n", (unsigned long long)out0.underruns, (unsigned long long)out1.underruns, (unsigned long long)out0.overflows, (unsigned long long)out1.overflows, (unsigned long long)i1.overflows); }

    // The next sweep on the new path: every point measured again, and its
    // delay measured anew: not the one from before the dropout.
    PreciseSweep again;
    ASSERT_TRUE(nextSweep(touched.sequence, 5, again));
    PreciseSweep measured;
    ASSERT_TRUE(nextSweep(again.sequence, 5, measured));
    EXPECT_EQ(precisePoints(measured), measured.steps);
    const std::string after = preciseResponse(measured, false, nullptr).dropoutText();
    EXPECT_NE(after.find("earlier sweeps touched by dropouts: "), std::string::npos) << after;
    EXPECT_NE(after.find(" " + std::to_string(touched.number) + " ("), std::string::npos) << after;
    ASSERT_GE(measured.loopDelay, 0);
    std::printf("loop delay %.1f samples before the stall, %.1f after (slack %.1f -> %.1f ms)\n", before.loopDelay,
                measured.loopDelay, 1000 * out0.slackSeconds, 1000 * out1.slackSeconds);
    // Both are measured to a small part of a sample.
    EXPECT_GT(std::fabs(measured.loopDelay - before.loopDelay), 1.0) << "the shifted delay was not measured";
    osc.applicationShouldTerminate();
}

}  // namespace
}  // namespace scopelab
