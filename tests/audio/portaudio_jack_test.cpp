// PortAudio cards on a real JACK server (dummy backend), started per test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/controls.h"
#include "app/oscilloscope.h"
#include "audio/portaudio_card.h"
#include "audio/portaudio_library.h"
#include "tests/support/jack_server.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JackServer;

// Selects the menu's JACK device; false when there is none.
bool chooseJack(PopupControl& menu) {
    for (const PopupItem& item : menu.items()) {
        if (item.title.rfind("JACK", 0) == 0) {
            menu.selectTag(item.tag);
            return true;
        }
    }
    return false;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Counts blocks and their lengths.
class BlockCounter : public AFSoundcardDelegate {
public:
    void inputReceivedFromSoundcard(AFSoundcard*, float* const*, int32_t count, int32_t samples) override {
        if (count != 2 || samples != expected) wrong.fetch_add(1);
        blocks.fetch_add(1);
    }
    int32_t expected = 0;
    std::atomic<int> blocks{0}, wrong{0};
};

struct CardCase {
    int serverRate, serverPeriod;
    float cardRate;
    int32_t block;
};

class JackCards : public ::testing::TestWithParam<CardCase> {};

TEST_P(JackCards, OpenStartDeliverExactBlocksStop) {
    const CardCase c = GetParam();
    JackServer server(c.serverRate, c.serverPeriod);
    ASSERT_TRUE(server.ready());
    PortAudioLibrary library;
    std::vector<std::string> messages;
    library.setMessageHandler([&](const std::string& m) { messages.push_back(m); });
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    PopupControl menu;
    BlockCounter counter;
    counter.expected = c.block;
    input->setResamplingRate(c.cardRate);
    input->setBufferLength(c.block);
    input->setManagedDeviceMenu(&menu);
    input->setDelegate(&counter);
    // The system default comes first, the loopback device and the rescan last.
    ASSERT_GE(menu.items().size(), 3u);
    EXPECT_EQ(menu.items().front().title, PortAudioLibrary::kDefaultTitle);
    EXPECT_EQ(menu.items()[menu.items().size() - 2].title, PortAudioLibrary::kLoopbackTitle);
    ASSERT_TRUE(chooseJack(menu));

    input->start();
    ASSERT_TRUE(messages.empty()) << messages.front();
    auto* card = static_cast<PortAudioCard*>(input.get());
    EXPECT_EQ(card->deviceRate(), c.serverRate);
    EXPECT_EQ(card->resampling(), c.cardRate != c.serverRate);
    const auto ports = server.ports();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:in_0"), ports.end());
    EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:in_1"), ports.end());

    ASSERT_TRUE(waitFor([&] { return counter.blocks.load() >= 2; }, 5));
    const auto began = Clock::now();
    const int first = counter.blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int got = counter.blocks.load() - first;
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    input->stop();
    const int atStop = counter.blocks.load();

    // Blocks of exactly `samples` at the card's rate, in real time.
    EXPECT_EQ(counter.wrong.load(), 0);
    const double expected = wall * c.cardRate / c.block;
    EXPECT_NEAR(got, expected, 0.15 * expected + 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.blocks.load(), atStop);
}

INSTANTIATE_TEST_SUITE_P(Server, JackCards,
                         ::testing::Values(CardCase{48000, 512, 48000.0f, 512},
                                           CardCase{48000, 256, 48000.0f, 1024},   // blocks gathered from periods
                                           CardCase{48000, 1024, 48000.0f, 512},   // two blocks a period
                                           CardCase{48000, 512, 96000.0f, 512}),   // resampled in the card
                         [](const auto& info) {
                             const CardCase& c = info.param;
                             return "server" + std::to_string(c.serverRate) + "p" + std::to_string(c.serverPeriod) +
                                    "_card" + std::to_string(static_cast<int>(c.cardRate)) + "b" +
                                    std::to_string(c.block);
                         });

}  // namespace
}  // namespace scopelab
