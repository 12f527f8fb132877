/*
 * Builds a test rig in which one delegate, the loop, serves both cards and the signal returns over
 * a path outside the program. The constructor wires everything, then choose(), start() and
 * measure() are called in that order. A measurement ends with both cards stopped, and
 * expectLatencyNear() judges the result.
 */
#include "tests/support/looped_cards.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "audio/device_choice.h"
#include "tests/support/block_rate.h"

namespace scopelab::testing {

LoopedCards::LoopedCards(float rate, int32_t blockFrames) : block(blockFrames) {
    library.setMessageHandler([this](const std::string& m) { message = m; });
    manager = library.createManager();
    input = manager->newInputSoundcard();
    output = manager->newOutputSoundcard();
    // The loop pushes every input block into this card, so the pointer must be set before blocks
    // arrive.
    loop.output = output.get();
    loop.rate = rate;
    for (AFSoundcard* card : {input.get(), output.get()}) {
        card->setResamplingRate(rate);
        card->setBufferLength(block);
        card->setDelegate(&loop);
    }
    input->setManagedDeviceMenu(&inMenu);
    output->setManagedDeviceMenu(&outMenu);
}

bool LoopedCards::choose(const std::string& inputDevice, const std::string& outputDevice) {
    // When the input device is missing, the output menu is left untouched.
    return selectDevice(inMenu, inputDevice) && selectDevice(outMenu, outputDevice);
}

void LoopedCards::start() {
    output->start();
    input->start();
}

LoopRun LoopedCards::measure() {
    LoopRun run;
    if (!waitUntil([&] { return loop.blocks.load() > 20; }, 5)) {
        // This early return leaves latency at -1, which expectLatencyNear() rejects.
        input->stop();
        output->stop();
        ADD_FAILURE() << "the cards delivered no blocks";
        return run;
    }
    // Read before arming, so the differences leave out overflows and underruns from start-up.
    run.inputBefore = input->counters();
    run.outputBefore = output->counters();
    loop.armed.store(true);
    run.done = waitUntil([&] { return loop.done(); }, 20);
    run.inputAfter = input->counters();
    run.outputAfter = output->counters();
    input->stop();
    output->stop();
    // With blocks of 512, an onset in block 21 and an arrival at frame 11776 give 11776 - 21 * 512
    // = 1024 frames.
    run.latency = loop.latency(block);
    return run;
}

void expectLatencyNear(const LoopRun& run, const char* path, int rate, int32_t block, double expectedFrames) {
    std::printf("%s push-to-input latency at %d/%d: %lld frames (%.2f ms)\n", path, rate, block,
                static_cast<long long>(run.latency), 1000.0 * static_cast<double>(run.latency) / rate);
    ::testing::Test::RecordProperty("latency_frames", static_cast<int>(run.latency));
    EXPECT_GE(run.latency, 0);
    // One block more or less fails.
    if (kTimedBuild) {
        EXPECT_NEAR(static_cast<double>(run.latency), expectedFrames, block);
    }
}

}  // namespace scopelab::testing
