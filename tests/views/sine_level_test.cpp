// A sine's level in dBFS as the spectrum's readable layer and cursors give it:
// the same at every rate, block length and place between bins.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "views/axis_numbers.h"
#include "views/cursors.h"
#include "views/sine_level.h"
#include "views/speana.h"

namespace scopelab {
namespace {

std::vector<float> tone(int n, double hz, int32_t fs, double dbfs, double phase = 0.7) {
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> s(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        s[static_cast<size_t>(k)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * k / fs + phase));
    return s;
}

TEST(SineLevel, LobeOfTheHannWindow) {
    for (int32_t n : {8, 512, 2048}) {
        EXPECT_NEAR(level::lobeDb(0.0, n), 20.0 * std::log10(n / 2.0), 1e-9) << n;
        // Half a bin away the lobe is 1.42 dB down; a whole bin, 6.02 dB.
        EXPECT_NEAR(level::lobeDb(0.5, n) - level::lobeDb(0.0, n), -1.42, n == 8 ? 0.05 : 0.01) << n;
        EXPECT_NEAR(level::lobeDb(1.0, n) - level::lobeDb(0.0, n), -6.02, 0.01) << n;
    }
    EXPECT_EQ(level::transformLength(3), 0);
    EXPECT_EQ(level::transformLength(512), 512);
    EXPECT_EQ(level::transformLength(1000), 512);
    EXPECT_EQ(level::transformLength(1 << 20), 2048);
}

// Tones, levels, rates and blocks: the peak's dBFS is the sine's level within
// 0.05 dB wherever the tone falls between bins, and its frequency within a
// twentieth of a bin.
TEST(SineLevel, PeakReadsTheSinesLevelAtEveryRateAndBlock) {
    const double tones[] = {1000.0, 1234.5, 3000.0, 10007.0};
    const double levels[] = {0.0, -20.0, -60.0, -100.0};
    const int32_t rates[] = {48000, 96000, 192000};
    const int32_t blocks[] = {512, 1024, 2048};
    double worst = 0;
    std::string worstCase;
    for (int32_t fs : rates) {
        for (int32_t n : blocks) {
            for (double hz : tones) {
                // At least four bins from either end (nearer, the tone's mirror
                // image below 0 Hz lifts or lowers the peak).
                const double bin = hz * n / fs;
                if (bin < 4 || bin > n / 2 - 4) continue;
                for (double dbfs : levels) {
                    Speana view{Rect{0, 0, 600, 320}};
                    const auto s = tone(n, hz, fs, dbfs);
                    view.calcFFT(s.data(), s.data(), n, fs);
                    const SpeanaTraceInfo& info = view.acquireTraceInfo();
                    const std::string at = std::to_string(hz) + " Hz " + std::to_string(dbfs) + " dBFS " +
                                           std::to_string(fs) + "/" + std::to_string(n);
                    ASSERT_TRUE(info.peak.found) << at;
                    EXPECT_NEAR(info.peak.dbfs, dbfs, 0.05) << at;
                    EXPECT_NEAR(info.peak.hz, hz, 0.05 * fs / n) << at;
                    if (std::fabs(info.peak.dbfs - dbfs) > worst) {
                        worst = std::fabs(info.peak.dbfs - dbfs);
                        worstCase = at;
                    }
                }
            }
        }
    }
    RecordProperty("worst_error_db", std::to_string(worst));
    RecordProperty("worst_case", worstCase);
}

// A sweep of places between two bins: the level holds within 0.05 dB while the
// view's own dB of the highest bin falls by up to 1.42 dB.
TEST(SineLevel, PlaceBetweenBinsDoesNotMoveTheLevel) {
    const int32_t fs = 96000, n = 512;
    double lowestBinDb = 1e9, highestBinDb = -1e9;
    for (int step = 0; step <= 10; ++step) {
        const double hz = (50.0 + step / 10.0) * fs / n;
        Speana view{Rect{0, 0, 600, 320}};
        const auto s = tone(n, hz, fs, -6.0);
        view.calcFFT(s.data(), s.data(), n, fs);
        const SpeanaTraceInfo& info = view.acquireTraceInfo();
        ASSERT_TRUE(info.peak.found);
        EXPECT_NEAR(info.peak.dbfs, -6.0, 0.05) << "offset " << step / 10.0;
        lowestBinDb = std::min(lowestBinDb, info.peak.db);
        highestBinDb = std::max(highestBinDb, info.peak.db);
    }
    EXPECT_GT(highestBinDb - lowestBinDb, 1.3);
}

// The cursor on the tone's highest bin reads the tone's level; on a bin away
// from it, the level of a sine centred there.
TEST(SineLevel, CursorReadsDbfs) {
    const int32_t fs = 48000, n = 1024;
    const double hz = 100.3 * fs / n;  // 4701 Hz
    Speana view{Rect{0, 0, 600, 320}};
    const auto s = tone(n, hz, fs, -20.0);
    view.calcFFT(s.data(), s.data(), n, fs);
    const SpeanaTraceInfo& info = view.acquireTraceInfo();
    const float w = 600;
    auto xOf = [&](double f) { return static_cast<float>(w * std::log10(f / 10.0) / 4.0); };
    const cursors::SpectrumReading onPeak = cursors::readSpectrum(info, w, xOf(100.0 * fs / n));
    ASSERT_TRUE(onPeak.valid);
    EXPECT_EQ(onPeak.bin, 100);
    EXPECT_NEAR(onPeak.dbfs, -20.0, 0.05);
    EXPECT_NE(cursors::text(onPeak).find("-20.0 dBFS"), std::string::npos) << cursors::text(onPeak);
    const cursors::SpectrumReading aside = cursors::readSpectrum(info, w, xOf(60.0 * fs / n));
    ASSERT_TRUE(aside.valid);
    EXPECT_NEAR(aside.dbfs, aside.db - 20.0 * std::log10(n / 2.0), 1e-9);
}

TEST(SineLevel, FrequenciesAndLevelsAreWrittenForPeople) {
    EXPECT_EQ(axis::formatFrequency(999.8), "1 kHz");
    EXPECT_EQ(axis::formatFrequency(1000.0), "1 kHz");
    EXPECT_EQ(axis::formatFrequency(1250.0), "1.25 kHz");
    EXPECT_EQ(axis::formatFrequency(456.0), "456 Hz");
    EXPECT_EQ(axis::formatHertz(999.9), "1k");
    EXPECT_EQ(axis::formatNumber(999.7), "1000");
    EXPECT_EQ(axis::formatNumber(-1234.4), "-1234");
    EXPECT_EQ(level::dbfsText(-0.01), "0.0 dBFS");
    EXPECT_EQ(level::dbfsText(-60.04), "-60.0 dBFS");
    EXPECT_EQ(level::dbfsText(-HUGE_VAL), "-inf dBFS");
}

}  // namespace
}  // namespace scopelab
