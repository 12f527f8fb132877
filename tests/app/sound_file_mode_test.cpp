// Switching the source to a sound file and the play button, on recording cards.

#include <gtest/gtest.h>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeCard;
using testing::FakeLibrary;

// `osc` is built from `library` and `controls`, so it must stay declared after them: members are
// initialised in declaration order and destroyed in reverse.
struct SoundFileMode : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);

    void SetUp() override { osc.applicationDidFinishLaunching(); }

    // Selects the item before calling the action, because the action reads the chosen tag from the
    // menu it is given.
    void choose(int32_t tag) {
        controls.channelMenu.selectTag(tag);
        osc.channelChanged(controls.channelMenu);
    }
    // The button already shows its new state when openFile() is called, so a refused press has to
    // be seen as the state changing back.
    void press(bool on) {
        controls.playButton.setOn(on);
        osc.openFile(controls.playButton);
    }
    // One block from `card`, as its library would deliver it.
    void deliver(FakeCard* card) {
        // 512 samples match the block length at launch. The channels hold different constants so
        // that they can be told apart from each other and from the file's samples.
        std::vector<float> l(512, 0.1f), r(512, 0.2f);
        card->deliver(l, r);
    }
};

TEST_F(SoundFileMode, LongBlocksRefuseEitherItem) {
    // These tags set blocks of 1024 and 2048 samples, and both are too long for the switch.
    for (int32_t size : {2, 3}) {
        controls.sizeMenu.selectTag(size);
        osc.sizechanged(controls.sizeMenu);
        // Tag 1 gets the same message as the others, so the block length is checked before the
        // chosen item is looked at.
        for (int32_t tag : {1, 2, 7}) {
            controls.errtext.setStringValue("old");
            library.log.clear();
            choose(tag);
            EXPECT_EQ(controls.errtext.stringValue(), "Select buffersize=512 to toggle file.");
            EXPECT_FALSE(osc.soundFileMode());
            EXPECT_FALSE(osc.cards().soundFile());
            EXPECT_TRUE(library.log.events.empty());
        }
    }
}

TEST_F(SoundFileMode, SoundCardItemNeverReturns) {
    FakeCard* input = library.lastInput;
    choose(1);
    EXPECT_EQ(controls.errtext.stringValue(), "Unable to return to soundcard.");
    EXPECT_FALSE(osc.soundFileMode());
    EXPECT_EQ(osc.cards().input(), input);

    choose(2);
    EXPECT_EQ(controls.errtext.stringValue(), "");
    // Kept to show that the refused return leaves the very same file object in place, not a new
    // one.
    AFSoundfile* file = osc.cards().soundFile();
    choose(1);
    EXPECT_EQ(controls.errtext.stringValue(), "Unable to return to soundcard.");
    EXPECT_TRUE(osc.soundFileMode());
    EXPECT_EQ(osc.cards().soundFile(), file);
}

TEST_F(SoundFileMode, SwitchMakesAnIdleOutputCardAndFileAndLeavesTheOldCardsRunning) {
    // The cards are started first so that the switch has running cards to leave behind.
    osc.start();
    FakeCard* oldInput = library.lastInput;
    FakeCard* oldOutput = library.lastOutput;
    controls.errtext.setStringValue("a message");
    library.log.clear();
    choose(5);  // any tag but 1 is the sound file
    const std::vector<std::string> expected = {
        "createManager", "newOutputSoundcard", "out.setResamplingRate 96000", "out.setBufferLength 512",
        "out.setDelegate", "out.setManagedDeviceMenu", "createSoundfile", "file.setResamplingRate"};
    EXPECT_EQ(library.log.events, expected);  // nothing stopped, nothing released, nothing started
    EXPECT_EQ(controls.errtext.stringValue(), "");
    EXPECT_TRUE(osc.soundFileMode());
    EXPECT_FALSE(osc.cards().input());
    EXPECT_NE(osc.cards().output(), oldOutput);
    // The lock exists only from the switch on; without it a press on the play button is refused.
    ASSERT_TRUE(osc.cards().buttonLock());

    // The dropped input card still calls back; its blocks run nothing. The new
    // output card drives the cycle with the file as its input.
    deliver(oldInput);
    EXPECT_EQ(osc.counters().cycles, 0u);
    EXPECT_EQ(osc.counters().discardedBlocks, 1u);
    deliver(library.lastOutput);
    EXPECT_EQ(osc.counters().cycles, 1u);
    // 0.75 is neither of the values that deliver() hands over, so the block sent is not the card's
    // own input passed through.
    EXPECT_EQ(library.lastOutput->pushedLeft, std::vector<float>(512, 0.75f));

    // Sound-file mode refuses rate and block-length changes silently.
    library.log.clear();
    // In sound-card mode this tag would set 48000, and the size tag below 2048. Here both settings
    // keep their launch values and no card is touched.
    controls.rateMenu.selectTag(1);
    osc.ratechanged(controls.rateMenu);
    controls.sizeMenu.selectTag(3);
    osc.sizechanged(controls.sizeMenu);
    EXPECT_TRUE(library.log.events.empty());
    EXPECT_EQ(osc.sampleRate(), 96000);
    EXPECT_EQ(osc.blockLength(), 512);

    // Termination stops and releases the dropped cards too.
    library.log.clear();
    osc.applicationShouldTerminate();
    EXPECT_TRUE(library.log.contains("in.release"));
    // Two output cards are released: the one from launch and the one the switch made.
    EXPECT_EQ(std::count(library.log.events.begin(), library.log.events.end(), "out.release"), 2);
}

TEST_F(SoundFileMode, PlayPressWithoutTheLockFlipsBack) {
    // The refused press is undone in both directions: a button set on goes off, and one set off
    // goes on.
    for (bool on : {true, false}) {
        library.log.clear();
        press(on);  // before any switch there is no lock
        EXPECT_EQ(controls.playButton.isOn(), !on);
        EXPECT_TRUE(library.log.events.empty());
    }
    choose(2);
    // The test holds the lock itself. The press that follows does not wait for it but is refused,
    // and the same press works once the lock is free.
    ASSERT_TRUE(osc.cards().buttonLock()->try_lock());  // an earlier press still being handled
    library.log.clear();
    press(true);
    EXPECT_FALSE(controls.playButton.isOn());
    EXPECT_TRUE(library.log.events.empty());
    osc.cards().buttonLock()->unlock();
    press(true);
    EXPECT_TRUE(controls.playButton.isOn());
    EXPECT_TRUE(library.log.contains("file.open"));
}

TEST_F(SoundFileMode, OpenPlaysAndTheBarFirstMovesOnThe52ndBlock) {
    choose(2);
    FakeCard* output = library.lastOutput;
    // A value other than 0, so that the reset on opening can be seen.
    controls.progress.setDoubleValue(0.5);
    library.log.clear();
    press(true);
    // The file is opened before the output card starts, so the first block already has a file to
    // read.
    EXPECT_EQ(library.log.events, (std::vector<std::string>{"file.open", "out.start"}));
    EXPECT_TRUE(controls.playButton.isOn());
    EXPECT_TRUE(osc.playing());
    EXPECT_EQ(osc.fileDuration(), 10.0f);
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    for (int block = 1; block <= 51; ++block) deliver(output);
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    deliver(output);
    EXPECT_EQ(controls.progress.doubleValue(), 0.25);  // elapsed 2.5 of 10
    // Set back by hand to show that none of the next 51 blocks writes the bar. Blocks 53 to 103
    // leave it alone and block 104, twice 52, moves it again.
    controls.progress.setDoubleValue(0.0);
    for (int block = 53; block <= 103; ++block) deliver(output);
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    deliver(output);
    EXPECT_EQ(controls.progress.doubleValue(), 0.25);

    // Off: the file closes, the output card stops, the bar goes back to 0.
    library.log.clear();
    press(false);
    EXPECT_EQ(library.log.events, (std::vector<std::string>{"file.close", "out.stop"}));
    EXPECT_FALSE(osc.playing());
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    // On again opens anew.
    library.log.clear();
    press(true);
    EXPECT_EQ(library.log.events, (std::vector<std::string>{"file.open", "out.start"}));
}

TEST_F(SoundFileMode, RefusedOpenTurnsTheButtonOff) {
    choose(2);
    // Makes the fake file refuse to open. The attempt is still logged, but the output card must
    // not be started after it.
    library.lastSoundfile->openAnswer = 1;
    library.log.clear();
    press(true);
    EXPECT_FALSE(controls.playButton.isOn());
    EXPECT_EQ(library.log.events, std::vector<std::string>{"file.open"});
    EXPECT_FALSE(osc.playing());
}

TEST_F(SoundFileMode, InSoundCardModeTheBarStaysAtZero) {
    osc.start();
    // 120 blocks span two of the 52-block steps at which the bar moves in sound-file mode, so a
    // bar that moved here would show.
    for (int block = 0; block < 120; ++block) deliver(library.lastInput);
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
}

TEST_F(SoundFileMode, SecondSwitchWhilePlayingLeavesThatFileAndCardRunning) {
    choose(2);
    press(true);
    FakeCard* playingCard = library.lastOutput;
    library.log.clear();
    choose(3);
    EXPECT_FALSE(library.log.contains("file.close"));
    EXPECT_FALSE(library.log.contains("out.stop"));
    EXPECT_FALSE(library.log.contains("out.start"));
    EXPECT_TRUE(library.log.contains("newOutputSoundcard"));
    EXPECT_TRUE(library.log.contains("createSoundfile"));
    // playing() speaks for the new file and card, which are idle, although the earlier card was
    // never stopped.
    EXPECT_FALSE(osc.playing());
    EXPECT_NE(osc.cards().output(), playingCard);
    // The card that played no longer drives the cycle.
    const uint64_t before = osc.counters().cycles;
    deliver(playingCard);
    EXPECT_EQ(osc.counters().cycles, before);
}

}  // namespace
}  // namespace scopelab
