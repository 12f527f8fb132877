// The standard uncertainty of the harmonic figures: fed blocks made here, a
// sweep of tones through a device that adds its second and third harmonics
// and seeded Gaussian noise of a known level, the uncertainty each point
// states for H2 and H3 matches the scatter of repeated sweeps; the
// distortion file's comment gives the worst.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "export/distortion_file.h"
#include "measure/precise_distortion.h"
#include "tests/support/detector_block.h"

namespace scopelab {
namespace {

constexpr int32_t kRate = 48000, kBlock = 512, kSteps = 10, kInten = 15;
constexpr double kGain = 0.5;

double pointHz(int32_t k) { return 100.0 * std::pow(1.5, k); }

// One sweep of the device r = gain cos(phi) + h2 cos(2 phi + 0.4) + h3 cos(3 phi - 1.1) + noise.
void feedSweep(PreciseDetector& detector, double h2, double h3, double noise, std::mt19937_64& random, double& phase) {
    std::normal_distribution<double> gauss;
    std::vector<float> in(kBlock), quadrature(kBlock), returning(kBlock);
    for (int32_t k = 0; k < kSteps; ++k) {
        const double hz = pointHz(k);
        for (int32_t count = 1; count <= kInten + 1; ++count) {
            for (int32_t j = 0; j < kBlock; ++j) {
                phase += 2 * M_PI * hz / kRate;
                in[j] = static_cast<float>(std::cos(phase));
                quadrature[j] = static_cast<float>(std::sin(phase));
                returning[j] = static_cast<float>(kGain * std::cos(phase) + h2 * std::cos(2 * phase + 0.4) +
                                                  h3 * std::cos(3 * phase - 1.1) + noise * gauss(random));
            }
            DetectorBlock b;
            testing::fillDetectorBlock(b, in.data(), quadrature.data(), returning.data(),
                                       testing::SweepPlace{kRate, kBlock, count, kInten, k, kSteps, hz});
            detector.detect(b);
        }
    }
}

TEST(DistortionUncertainty, TheStatedUncertaintyOfEachHarmonicMatchesTheScatterOfRepeatedSweeps) {
    struct Case {
        const char* what;
        double h2, h3, noise;  // amplitudes, rms
    };
    // H2 at -40 dB and H3 at -60 dB re the fundamental; the noise makes H3's
    // relative uncertainty some 30 times H2's.
    const Case cases[] = {
        {"noise 1e-4", 0.005, 0.0005, 1e-4},
        {"noise 1e-3", 0.005, 0.0005, 1e-3},
    };
    constexpr int kSweeps = 40;
    for (const Case& c : cases) {
        PreciseDetector detector;
        detector.setUncertaintyLimit(100, 100);
        std::mt19937_64 random(11);
        double phase = 0;
        feedSweep(detector, c.h2, c.h3, c.noise, random, phase);
        std::vector<std::vector<double>> level(2 * kSteps), stated(2 * kSteps);
        for (int s = 0; s < kSweeps; ++s) {
            feedSweep(detector, c.h2, c.h3, c.noise, random, phase);
            const DistortionTable table = distortionTable(detector.latest());
            ASSERT_EQ(table.rows.size(), static_cast<size_t>(kSteps)) << c.what << ": " << table.flaggedText();
            for (const DistortionRow& r : table.rows) {
                for (int32_t h = 0; h < 2; ++h) {
                    level[2 * r.index + h].push_back(r.harmonicDb[h]);
                    stated[2 * r.index + h].push_back(r.harmonicUncertaintyDb[h]);
                }
            }
        }
        for (size_t i = 0; i < level.size(); ++i) {
            const std::string at = std::string(c.what) + " H" + std::to_string(2 + i % 2) + " at " +
                                   std::to_string(pointHz(static_cast<int32_t>(i / 2))) + " Hz";
            double mean = 0, square = 0, said = 0;
            for (double v : level[i]) mean += v / kSweeps;
            for (double v : level[i]) square += (v - mean) * (v - mean) / (kSweeps - 1);
            for (double v : stated[i]) said += v * v / kSweeps;
            const double ratio = std::sqrt(said / square);
            EXPECT_GT(ratio, 1 / 1.5) << at << ": stated " << std::sqrt(said) << " dB";
            EXPECT_LT(ratio, 1.5) << at << ": stated " << std::sqrt(said) << " dB";
        }
    }
}

TEST(DistortionUncertainty, TheDistortionFileNamesTheWorstUncertaintyWithoutMovingAColumn) {
    PreciseDetector detector;
    std::mt19937_64 random(3);
    double phase = 0;
    feedSweep(detector, 0.005, 0, 1e-4, random, phase);
    feedSweep(detector, 0.005, 0, 1e-4, random, phase);
    const DistortionTable table = distortionTable(detector.latest());
    ASSERT_EQ(table.rows.size(), static_cast<size_t>(kSteps)) << table.flaggedText();
    double worst = 0;
    for (const DistortionRow& r : table.rows) worst = std::max(worst, r.harmonicUncertaintyDb[0]);
    // H2 stands out everywhere; H3, which the device lacks, nowhere; H9 of
    // the top point lies above half the rate, that of the lowest below.
    const std::string text = table.harmonicUncertaintyText();
    EXPECT_NE(text.find(": H2 " + generalText(worst, 2) + " dB, H3 at the noise, H4 at the noise"), std::string::npos)
        << text;
    const std::string file = distortionText(table, distortionComments(table, 0));
    EXPECT_NE(file.find("\n* " + text + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n* " + table.fundamentalUncertaintyText() + "\n"), std::string::npos) << file;
    // The rows hold the thirteen columns they held.
    std::istringstream lines(file);
    int rows = 0;
    for (std::string row; std::getline(lines, row);) {
        if (row.empty() || row[0] == '*') continue;
        ++rows;
        EXPECT_EQ(std::count(row.begin(), row.end(), ' '), 12) << row;
    }
    EXPECT_EQ(rows, kSteps);
}

}  // namespace
}  // namespace scopelab
