// The spectrogram's rows: at least 60 s at every rate and setting, the
// levels kept, frames merged into rows where they come fast, and hold.
#include <gtest/gtest.h>

#include "analysis/spectrogram_history.h"
#include "tests/analysis/analysis_signals.h"

namespace scopelab {
namespace {

using namespace testing;

TEST(SpectrogramHistory, HoldsSixtySecondsAtEveryRateLengthAndOverlap) {
    for (int rate : {48000, 96000, 192000}) {
        for (int n = FrameTransform::kMinLength; n <= FrameTransform::kMaxLength; n *= 2) {
            for (int overlap : {0, 50, 75}) {
                AnalyserSettings s;
                s.rate = rate;
                s.fftLength = n;
                s.overlapPercent = overlap;
                const SpectrogramHistory history(s, 0);
                EXPECT_GE(history.seconds(), 60.0) << rate << "/" << n << " at " << overlap << " %";
                EXPECT_GE(history.rowSeconds(), 1.0 / SpectrogramHistory::kMaxRowsPerSecond - 1e-12);
                EXPECT_LE(2.0 * history.capacity() * history.bins(), 48e6) << "bytes";
            }
        }
    }
}

TEST(SpectrogramHistory, RowsKeepTheLevelsNewestFirstAndMergeFastFrames) {
    AnalyserSettings s;
    s.rate = 192000;
    s.fftLength = 256;
    s.overlapPercent = 75;  // 3000 frames a second: 30 to a row
    SpectrogramHistory history(s, 1);
    ASSERT_EQ(history.framesPerRow(), 30);
    std::vector<float> left(static_cast<size_t>(history.bins()), 0.0f), right(left.size());
    // Row r: every frame at -r dB in bin 5; in bin 6 half the frames at
    // 2e-3 and half silent, so the row reads their mean, -30 dB.
    for (int r = 0; r < 3; ++r) {
        for (int f = 0; f < 30; ++f) {
            right[5] = std::pow(10.0f, -static_cast<float>(r) / 10);
            right[6] = f < 15 ? 2e-3f : 0.0f;
            history.frame(left.data(), right.data(), history.bins());
        }
    }
    ASSERT_EQ(history.rows(), 3);
    std::vector<float> row(left.size());
    for (int age = 0; age < 3; ++age) {
        history.row(age, row.data());
        EXPECT_NEAR(row[5], -(2 - age), 0.005) << "age " << age;
        EXPECT_NEAR(row[6], 10 * std::log10(1e-3), 0.005) << "the mean power of the row's frames";
        EXPECT_EQ(row[7], SpectrogramHistory::kFloorDb) << "silence reads the floor";
    }
    history.setHold(true);
    for (int f = 0; f < 90; ++f) history.frame(left.data(), right.data(), history.bins());
    EXPECT_EQ(history.rows(), 3) << "held";
    history.setHold(false);
    for (int f = 0; f < 30; ++f) history.frame(left.data(), right.data(), history.bins());
    EXPECT_EQ(history.rows(), 4);
}

// The ring keeps the newest rows once full.
TEST(SpectrogramHistory, AFullRingKeepsTheNewestRows) {
    AnalyserSettings s;
    s.rate = 48000;
    s.fftLength = 65536;
    s.overlapPercent = 0;
    SpectrogramHistory history(s, 0, 2.0);  // 2 s of frames of 1.37 s
    const int capacity = history.capacity();
    std::vector<float> power(static_cast<size_t>(history.bins()), 0.0f);
    for (int r = 0; r < capacity + 2; ++r) {
        power[1] = static_cast<float>(r + 1);
        history.frame(power.data(), power.data(), history.bins());
    }
    EXPECT_EQ(history.rows(), capacity);
    std::vector<float> row(power.size());
    history.row(0, row.data());
    EXPECT_NEAR(row[1], 10 * std::log10(capacity + 2.0), 0.005);
    history.row(capacity - 1, row.data());
    EXPECT_NEAR(row[1], 10 * std::log10(3.0), 0.005);
}

}  // namespace
}  // namespace scopelab
