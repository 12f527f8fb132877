/*
 * Checks the controller right after launch and through its first menu actions, with a recording
 * library in place of real sound cards. What the controller asks of the cards ends up as named
 * events in `library.log`, in the order made, and the tests compare them with an expected list or
 * look for single entries. A test that compares the events of one action clears the log first,
 * since launch has already filled it.
 */
#include <gtest/gtest.h>

#include "app/oscilloscope.h"
#include "base/popup_tables.h"
#include "base/system_log.h"
#include "tests/support/fake_audio.h"
#include "tests/support/launched_controller.h"
#include "tests/support/outside_table.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;

using Launched = testing::LaunchedController;

TEST_F(Launched, StateAfterLaunch) {
    EXPECT_EQ(osc.sampleRate(), 96000);
    EXPECT_EQ(osc.blockLength(), 512);
    // Has to end the test on failure, because the loop below reads five entries of both lists.
    ASSERT_EQ(osc.network().names().bufftotal, 5);
    const char* fixed[] = {"Lch", "Rch", "ch1", "ch2", "spa"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(osc.network().names().bufd0[i], fixed[i]);
        EXPECT_EQ(osc.network().names().bufd1[i], i);
    }
    EXPECT_EQ(osc.network().commands().commtotal, 0);
    EXPECT_FALSE(osc.soundFileMode());
    EXPECT_FALSE(osc.cards().soundFile());
    EXPECT_FALSE(osc.cards().buttonLock());
    EXPECT_FALSE(osc.calibrationOn());
    EXPECT_EQ(osc.network().spesw(), 0);
    EXPECT_FALSE(osc.xyMode());
    EXPECT_EQ(osc.engine().osc, 0);
    const EngineState& e = osc.engine();
    for (double ph : {e.ph1, e.ph2, e.ph3, e.ph4, e.ph5, e.ph6})
        EXPECT_EQ(ph, 0.0);
    EXPECT_EQ(controls.file.stringValue(), "test");
    // The launch design: 10 Hz at 96000 (k = tan(10 pi / 96000)).
    EXPECT_NEAR(osc.network().coefficients().b0, 1.07e-7, 0.02e-7);
    // k squared is about 1.07e-7, which gives the b0 above. Doubling a floating-point number is
    // exact, so b1 needs no tolerance.
    EXPECT_EQ(osc.network().coefficients().b1, 2 * osc.network().coefficients().b0);
    // No line of the system log at launch.
    EXPECT_TRUE(logLines.empty());
}

TEST_F(Launched, OpensBothCardsInOrderWithoutStarting) {
    // The whole list is compared, so an extra call fails as well. The input card is set up
    // completely before the output card, and the two differ in the order of delegate and device
    // menu.
    const std::vector<std::string> expected = {
        "createManager", "newInputSoundcard", "in.setResamplingRate 96000", "in.setBufferLength 512",
        "in.setManagedDeviceMenu", "in.setDelegate", "createManager", "newOutputSoundcard",
        "out.setResamplingRate 96000", "out.setBufferLength 512", "out.setDelegate", "out.setManagedDeviceMenu",
    };
    EXPECT_EQ(library.log.events, expected);
    EXPECT_TRUE(osc.cards().input());
    EXPECT_TRUE(osc.cards().output());
    EXPECT_TRUE(osc.cards().manager());
}

TEST_F(Launched, OscilloscopeModeTags) {
    // Tag 1 gives 0 and the other tags tried give 1, even the negative one. The last row shows
    // that the mode can go back.
    struct Case { int32_t tag; int32_t oscsw; } cases[] = {{1, 0}, {0, 1}, {2, 1}, {-7, 1}, {1, 0}};
    PopupControl menu;
    for (auto c : cases) {
        menu.selectTag(c.tag);
        osc.oscilloChanged(menu);
        EXPECT_EQ(osc.xyMode(), c.oscsw == 1) << "tag " << c.tag;
    }
}

TEST_F(Launched, TerminationStopsAndReleasesNeverStartedCards) {
    library.log.clear();
    EXPECT_TRUE(osc.applicationShouldTerminate());
    // Both cards are stopped before either is released.
    const std::vector<std::string> expected = {"in.stop", "out.stop", "in.release", "out.release"};
    EXPECT_EQ(library.log.events, expected);
    EXPECT_FALSE(osc.cards().input());
    EXPECT_FALSE(osc.cards().output());
    EXPECT_FALSE(osc.cards().manager());
}

TEST_F(Launched, RateAndBlockPopupsReopenAndStart) {
    const int32_t outside = testing::tagOutside(popups::kSampleRate);
    // Kept in a variable because the table below stores only the pointer from c_str().
    const std::string outsideLog = "SMPL=" + std::to_string(outside);
    // Each row starts from the state the row before left: tag 3 sets 2048, tag 0 keeps it, then
    // tag 2 gives 1024. A null `log` means that no line may be logged.
    struct Case { bool rate; int32_t tag; int32_t smplrate; int32_t samples; const char* log; } cases[] = {
        {true, 1, 48000, 512, "SMPL=1"},
        {true, outside, 48000, 512, outsideLog.c_str()},  // outside the table: unchanged, still restarts
        {true, 3, 192000, 512, "SMPL=3"},
        {false, 3, 192000, 2048, nullptr},
        {false, 0, 192000, 2048, nullptr},
        {false, 2, 192000, 1024, nullptr},
    };
    PopupControl menu;
    for (const auto& c : cases) {
        library.log.clear();
        logLines.clear();
        menu.selectTag(c.tag);
        if (c.rate) osc.ratechanged(menu); else osc.sizechanged(menu);
        EXPECT_EQ(osc.sampleRate(), c.smplrate);
        EXPECT_EQ(osc.blockLength(), c.samples);
        if (c.log) EXPECT_EQ(logLines, std::vector<std::string>{c.log});
        else EXPECT_TRUE(logLines.empty());
        const auto& e = library.log.events;
        // With at least four events, the stops and starts checked below are four different
        // entries.
        ASSERT_GE(e.size(), 4u);
        EXPECT_EQ(e[0], "in.stop");
        EXPECT_EQ(e[1], "out.stop");
        EXPECT_EQ(e[e.size() - 2], "in.start");
        EXPECT_EQ(e.back(), "out.start");
        EXPECT_TRUE(library.log.contains("in.setResamplingRate " + std::to_string(c.smplrate)));
        EXPECT_TRUE(library.log.contains("out.setBufferLength " + std::to_string(c.samples)));
    }
}

// The controller takes the rate and the block length from the pop-ups' tables.
TEST_F(Launched, RateAndBlockPopupsSetTheirTablesValues) {
    PopupControl menu;
    for (const PopupEntry<int32_t>& e : popups::kSampleRate.entries()) {
        menu.selectTag(e.tag);
        osc.ratechanged(menu);
        EXPECT_EQ(osc.sampleRate(), e.value) << e.title;
    }
    for (const PopupEntry<int32_t>& e : popups::kBlockLength.entries()) {
        menu.selectTag(e.tag);
        osc.sizechanged(menu);
        EXPECT_EQ(osc.blockLength(), e.value) << e.title;
    }
}

TEST_F(Launched, StartTwicePassesStartTwice) {
    library.log.clear();
    osc.start();
    osc.start();
    osc.stop();
    // A second start() is passed on to both cards again, and one stop() is enough after it.
    const std::vector<std::string> expected = {"in.start", "out.start", "in.start", "out.start", "in.stop", "out.stop"};
    EXPECT_EQ(library.log.events, expected);
}

}  // namespace
}  // namespace scopelab
