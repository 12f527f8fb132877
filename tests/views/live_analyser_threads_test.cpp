// The analyser as the window runs it, across its two threads (also under
// ThreadSanitizer): the audio thread hands every block to input() while the
// analysis thread turns it on and off, changes its settings and reads what
// it shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "views/live_analyser.h"
#include "views/spectrogram_view.h"
#include "tests/support/recording_painter.h"

namespace scopelab {
namespace {

TEST(LiveAnalyserThreads, InputOnTheAudioThreadWhileTheAnalysisThreadChangesAndReads) {
    LiveAnalyser analyser;
    SpectrogramView view(analyser, Rect{0, 0, 200, 80});
    constexpr int kRate = 48000, kBlock = 512;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        double phase = 0;
        while (!done.load(std::memory_order_relaxed)) {
            for (int j = 0; j < kBlock; ++j) {
                phase += 2 * std::numbers::pi * 1000.0 / kRate;
                left[static_cast<size_t>(j)] = 0.5f * static_cast<float>(std::sin(phase));
                right[static_cast<size_t>(j)] = 0.25f * left[static_cast<size_t>(j)];
            }
            analyser.input(left.data(), right.data(), kBlock, kRate);
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    testing::RecordingPainter painter;
    std::vector<float> dB(65537);
    const int fftLengths[] = {1024, 4096, 256, 2048};
    for (int round = 0; round < 400; ++round) {
        if (round % 50 == 0) analyser.setOn(round % 100 == 0);  // off and on again
        if (round % 37 == 0) {
            LiveAnalyserSettings s = analyser.settings();
            s.analysis.fftLength = fftLengths[(round / 37) % 4];
            s.analysis.overlapPercent = round % 2 ? 75 : 50;
            ASSERT_TRUE(analyser.setSettings(s).ok());
        }
        if (round % 61 == 0) analyser.setHold(!analyser.held());
        if (analyser.update(kRate)) view.rowsCame();
        if (analyser.ready()) {
            analyser.levels(0, dB.data());
            (void)analyser.peak(1);
            view.drawRect(painter);
        }
        (void)analyser.droppedSamples();
        std::this_thread::yield();
    }
    done = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

}  // namespace
}  // namespace scopelab
