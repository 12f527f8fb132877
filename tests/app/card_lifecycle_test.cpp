#include "app/card_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/controls.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeCard;
using testing::FakeLibrary;

// Counts the blocks the cards deliver.
class CountingDelegate : public AFSoundcardDelegate {
public:
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const*, int32_t, int32_t) override {
        senders.push_back(card);
    }
    std::vector<AFSoundcard*> senders;
};

// A library that makes no manager (no audio system to talk to).
class NoManagerLibrary : public FakeLibrary {
public:
    std::unique_ptr<AFManager> createManager() override { return nullptr; }
};

class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() {
        settings.rate = 48000.0f;
        settings.blockLength = 256;
        settings.outputSafety = 3;
        settings.inputMenu = &inputMenu;
        settings.outputMenu = &outputMenu;
    }
    int count(const std::string& event) const {
        return static_cast<int>(std::count(library.log.events.begin(), library.log.events.end(), event));
    }
    // Index of the first `event` at or after `from`, or -1.
    int indexOf(const std::string& event, int from = 0) const {
        const auto& e = library.log.events;
        const auto it = std::find(e.begin() + from, e.end(), event);
        return it == e.end() ? -1 : static_cast<int>(it - e.begin());
    }

    FakeLibrary library;
    CountingDelegate delegate;
    std::atomic<uint64_t> generation{0};
    PopupControl inputMenu, outputMenu;
    CardSettings settings;
    std::unique_ptr<CardLifecycle> cards = std::make_unique<CardLifecycle>(library, delegate, generation);
};

TEST_F(Lifecycle, OpenMakesBothCardsWithTheSettingsAndANewGenerationWithoutStarting) {
    cards->open(settings);
    const std::vector<std::string> expected = {
        "createManager", "newInputSoundcard", "in.setResamplingRate 48000", "in.setBufferLength 256",
        "in.setManagedDeviceMenu", "in.setDelegate", "createManager", "newOutputSoundcard",
        "out.setResamplingRate 48000", "out.setBufferLength 256", "out.setDelegate", "out.setManagedDeviceMenu",
    };
    EXPECT_EQ(library.log.events, expected);
    EXPECT_EQ(generation.load(), 1u);
    ASSERT_EQ(cards->input(), library.lastInput);
    ASSERT_EQ(cards->output(), library.lastOutput);
    EXPECT_NE(cards->manager(), nullptr);
    EXPECT_EQ(library.lastInput->delegate, &delegate);
    EXPECT_EQ(library.lastOutput->delegate, &delegate);
    EXPECT_EQ(library.lastInput->outputSafety, 3);  // both choose their device periods by it
    EXPECT_EQ(library.lastOutput->outputSafety, 3);
    EXPECT_EQ(cards->soundFile(), nullptr);
    EXPECT_EQ(cards->buttonLock(), nullptr);

    // Opening again releases the old cards and counts a new generation.
    library.log.clear();
    cards->open(settings);
    EXPECT_EQ(generation.load(), 2u);
    EXPECT_EQ(count("in.release"), 1);
    EXPECT_EQ(count("out.release"), 1);
}

// Cards started again after a stop run on a new path (their streams are
// opened anew, the loop's delay may come back another): the generation
// counts the restart, not a start of cards already running.
TEST_F(Lifecycle, AStartAfterAStopCountsANewGeneration) {
    cards->open(settings);
    cards->start();
    EXPECT_EQ(generation.load(), 1u);
    cards->start();
    EXPECT_EQ(generation.load(), 1u);
    cards->stop();
    EXPECT_EQ(generation.load(), 1u);
    cards->start();
    EXPECT_EQ(generation.load(), 2u);
    cards->start();
    EXPECT_EQ(generation.load(), 2u);
}

TEST_F(Lifecycle, StopAndCloseStopsBothCardsBeforeReleasingAnything) {
    cards->open(settings);
    cards->start();
    library.log.clear();
    cards->stopAndClose();
    EXPECT_EQ(library.log.events, (std::vector<std::string>{"in.stop", "out.stop", "in.release", "out.release"}));
    EXPECT_EQ(cards->input(), nullptr);
    EXPECT_EQ(cards->output(), nullptr);
    EXPECT_EQ(cards->manager(), nullptr);
    // Nothing left: the actions are harmless.
    library.log.clear();
    cards->start();
    cards->stop();
    cards->stopAndClose();
    EXPECT_TRUE(library.log.events.empty());
}

TEST_F(Lifecycle, DroppedCardsAndFilesLiveAndCallBackUntilTermination) {
    cards->open(settings);
    cards->start();
    FakeCard* firstInput = library.lastInput;
    FakeCard* firstOutput = library.lastOutput;
    library.log.clear();

    cards->dropAll();
    EXPECT_EQ(cards->input(), nullptr);  // the cycle no longer sees them
    EXPECT_EQ(cards->output(), nullptr);
    ASSERT_TRUE(cards->openForSoundFile(settings));
    EXPECT_EQ(library.log.events,
              (std::vector<std::string>{"createManager", "newOutputSoundcard", "out.setResamplingRate 48000",
                                        "out.setBufferLength 256", "out.setDelegate", "out.setManagedDeviceMenu",
                                        "createSoundfile", "file.setResamplingRate"}));
    EXPECT_EQ(cards->output(), library.lastOutput);
    EXPECT_EQ(library.lastOutput->outputSafety, 0);  // sound-file mode sets no level
    EXPECT_EQ(cards->soundFile(), library.lastSoundfile);
    ASSERT_NE(cards->buttonLock(), nullptr);
    EXPECT_EQ(cards->keptCards(), 2u);
    EXPECT_EQ(cards->keptSoundFiles(), 0u);

    // A second switch drops the sound file too.
    cards->dropAll();
    ASSERT_TRUE(cards->openForSoundFile(settings));
    EXPECT_EQ(cards->keptCards(), 3u);
    EXPECT_EQ(cards->keptSoundFiles(), 1u);

    // The dropped cards still run into their delegate, and nothing dropped
    // was released; neither does closing release them.
    std::vector<float> l(256), r(256);
    firstInput->deliver(l, r);
    firstOutput->deliver(l, r);
    EXPECT_EQ(delegate.senders, (std::vector<AFSoundcard*>{firstInput, firstOutput}));
    cards->stopAndClose();
    EXPECT_EQ(count("in.release"), 0);
    EXPECT_EQ(count("out.release"), 1);  // the live output card only
    EXPECT_EQ(count("file.release"), 1);  // the live sound file only

    // stopAll reaches the dropped cards.
    library.log.clear();
    cards->stopAll();
    EXPECT_EQ(count("in.stop"), 1);
    EXPECT_EQ(count("out.stop"), 2);

    // Termination stops every dropped card before releasing any of them.
    library.log.clear();
    cards->terminate();
    EXPECT_EQ(count("in.release"), 1);
    EXPECT_EQ(count("out.release"), 2);
    EXPECT_EQ(count("file.release"), 1);
    const int firstRelease = std::min({indexOf("in.release"), indexOf("out.release"), indexOf("file.release")});
    EXPECT_EQ(count("in.stop"), 1);
    EXPECT_EQ(count("out.stop"), 2);
    EXPECT_LT(indexOf("out.stop", indexOf("out.stop") + 1), firstRelease);
    EXPECT_LT(indexOf("in.stop"), firstRelease);
    EXPECT_EQ(cards->keptCards(), 0u);
    EXPECT_EQ(cards->keptSoundFiles(), 0u);
}

TEST_F(Lifecycle, DestructionReleasesEverythingWithoutStoppingAgain) {
    // The owner stops the cards first (stopAll); destruction only releases.
    cards->open(settings);
    cards->dropAll();
    cards->openForSoundFile(settings);
    library.log.clear();
    cards.reset();
    EXPECT_EQ(count("in.release"), 1);
    EXPECT_EQ(count("out.release"), 2);
    EXPECT_EQ(count("file.release"), 1);
    EXPECT_EQ(count("in.stop") + count("out.stop"), 0);
}

TEST(LifecycleWithoutManager, MakesNoCardsAndNoSoundFile) {
    NoManagerLibrary library;
    CountingDelegate delegate;
    std::atomic<uint64_t> generation{0};
    CardLifecycle cards(library, delegate, generation);
    CardSettings settings;
    cards.open(settings);
    EXPECT_EQ(generation.load(), 1u);  // the generation counts the attempt
    EXPECT_EQ(cards.input(), nullptr);
    EXPECT_EQ(cards.output(), nullptr);
    cards.dropAll();
    EXPECT_FALSE(cards.openForSoundFile(settings));
    EXPECT_NE(cards.buttonLock(), nullptr);  // the play button still answers
    EXPECT_EQ(cards.output(), nullptr);
    EXPECT_EQ(cards.soundFile(), nullptr);
    EXPECT_EQ(cards.keptCards(), 0u);
    EXPECT_TRUE(library.log.events.empty());
    cards.terminate();
}

}  // namespace
}  // namespace scopelab
