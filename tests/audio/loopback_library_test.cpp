// The built-in loopback device with its real clock thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/loopback_library.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

// Writes the block number into every output sample and records what came in
// from the input card (the output card's silent blocks are left alone).
class CountingDelegate : public AFSoundcardDelegate {
public:
    explicit CountingDelegate(AFSoundcard*& output) : output_(output) {}
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t count,
                                    int32_t samples) override {
        if (card == output_) {
            outputBlocks.fetch_add(1);
            return;
        }
        const int b = blocks.load();
        if (b < 64) {
            firstIn[b] = buffers[0][0];
            lastIn[b] = buffers[1][samples - 1];
            lengths[b] = samples;
        }
        for (int32_t j = 0; j < samples; ++j) buffers[0][j] = buffers[1][j] = static_cast<float>(b + 1);
        output_->pushBuffers(buffers, count, samples, card->rateScalar());
        blocks.fetch_add(1);
    }
    std::atomic<int> blocks{0};
    std::atomic<int> outputBlocks{0};
    float firstIn[64] = {}, lastIn[64] = {};
    int32_t lengths[64] = {};

private:
    AFSoundcard*& output_;
};

TEST(LoopbackDevice, DeliversThePreviousOutputBlockAtTheBlockRate) {
    LoopbackLibrary library;
    auto inManager = library.createManager();
    auto outManager = library.createManager();
    auto input = inManager->newInputSoundcard();
    auto output = outManager->newOutputSoundcard();
    AFSoundcard* out = output.get();
    CountingDelegate delegate(out);
    PopupControl menu;
    for (AFSoundcard* card : {input.get(), output.get()}) {
        card->setResamplingRate(48000.0f);
        card->setBufferLength(512);
        card->setDelegate(&delegate);
    }
    input->setManagedDeviceMenu(&menu);
    ASSERT_EQ(menu.items().size(), 1u);
    EXPECT_EQ(menu.items()[0].title, LoopbackLibrary::kDeviceName);

    output->start();
    const auto began = std::chrono::steady_clock::now();
    input->start();
    while (delegate.blocks.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    input->stop();
    output->stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const int blocks = delegate.blocks.load();

    // 20 blocks of 512 at 48000 take 213 ms; allow a loaded machine some slack.
    EXPECT_GT(elapsed, 0.9 * 20 * 512 / 48000.0);
    EXPECT_LT(elapsed, 3.0);
    EXPECT_EQ(delegate.firstIn[0], 0.0f);  // silence at first
    for (int b = 1; b < 20; ++b) {
        EXPECT_EQ(delegate.lengths[b], 512);
        EXPECT_EQ(delegate.firstIn[b], static_cast<float>(b)) << "block " << b;
        EXPECT_EQ(delegate.lastIn[b], static_cast<float>(b)) << "block " << b;
    }
    // The running output card called back on its own clock too (it can drive
    // the cycle), and nothing arrives from either card after stop() returned.
    const int outputBlocks = delegate.outputBlocks.load();
    EXPECT_GE(outputBlocks, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(delegate.blocks.load(), blocks);
    EXPECT_EQ(delegate.outputBlocks.load(), outputBlocks);
}

TEST(LoopbackDevice, StoppedOutputLoopsBackSilence) {
    LoopbackLibrary library;
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    auto output = manager->newOutputSoundcard();
    AFSoundcard* out = output.get();
    CountingDelegate delegate(out);
    input->setResamplingRate(192000.0f);
    input->setBufferLength(512);
    input->setDelegate(&delegate);
    input->start();
    while (delegate.blocks.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    input.reset();  // destroying a running card stops it
    for (int b = 0; b < 5; ++b) EXPECT_EQ(delegate.firstIn[b], 0.0f);
}


// Sound-file mode on the built-in device: the output card made by the switch
// drives the cycle on its own clock and the file plays at its true speed.
TEST(LoopbackDevice, PlaysASoundFileAtTrueSpeed) {
    testing::TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("f.wav"), testing::makeTestSignal(48000, 48000)));
    LoopbackLibrary library;
    library.setFileChooser([&]() -> std::optional<std::string> { return dir.file("f.wav"); });
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();
    controls.channelMenu.selectTag(2);
    osc.channelChanged(controls.channelMenu);
    controls.playButton.setOn(true);
    osc.openFile(controls.playButton);
    ASSERT_TRUE(controls.playButton.isOn());
    const auto began = std::chrono::steady_clock::now();
    while (controls.progress.doubleValue() == 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The bar first moves after 51 blocks of 512 at 96000 have played: 272 ms.
    EXPECT_DOUBLE_EQ(controls.progress.doubleValue(), static_cast<double>(51.0f * 512 / 96000 / 1.0f));
    EXPECT_GT(elapsed, 0.9 * 51 * 512 / 96000.0);
    EXPECT_LT(elapsed, 2.0);
    controls.playButton.setOn(false);
    osc.openFile(controls.playButton);
    EXPECT_EQ(controls.progress.doubleValue(), 0.0);
    osc.applicationShouldTerminate();
}

}  // namespace
}  // namespace scopelab
