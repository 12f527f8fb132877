// A calibration file divided out of the precise response and the distortion:
// a chain of known gain and tilt, given as a file on a grid of its own, is
// removed; what lies beyond the file is left as measured and named, never
// flagged.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "measure/chain_calibration.h"

namespace scopelab {
namespace {

// The chain: a gain, a tilt in dB a decade and a phase slope in degrees a decade.
constexpr double kGainDb = -6.5, kTiltDb = 3.0, kTiltDegrees = -12.0;
double chainDb(double hz) { return kGainDb + kTiltDb * std::log10(hz / 1000); }
double chainDegrees(double hz) { return kTiltDegrees * std::log10(hz / 1000); }

// The chain as a file would give it: 31 points a decade from 20 Hz to 20 kHz.
ChainCalibration chainFile() {
    ChainCalibration c;
    c.name = "mic.txt";
    c.phase = true;
    c.sensitivityLine = "Sens Factor =-1.378dB";
    for (int i = 0; i <= 93; ++i) {
        const double hz = 20 * std::pow(10.0, i / 31.0);
        c.curve.push_back({hz, chainDb(hz), chainDegrees(hz)});
    }
    return c;
}

TEST(ChainCalibration, AChainOfKnownGainAndTiltIsRemovedFromTheResponse) {
    // Points between the file's, and two outside it (10 Hz, 40 kHz).
    PreciseResponse r;
    r.available = true;
    for (int k = 0; k < 50; ++k) {
        const double hz = 10 * std::pow(4000.0, k / 49.0);
        const double measuredDb = 1.25;  // the device's own response
        r.rows.push_back({k, hz, measuredDb + chainDb(hz), wrapDegrees(30 + chainDegrees(hz))});
    }
    r.flagged.push_back({50, 500, chainDb(500), 0, precise_flags::kDropout});
    applyChainCalibration(r, chainFile());
    std::vector<std::string> beyond;
    for (const PreciseRow& row : r.rows) {
        const bool inside = row.hz >= 20 && row.hz <= 20000 * (1 + 1e-9);
        EXPECT_EQ(row.beyondCalibrationFile, !inside) << row.hz;
        EXPECT_EQ(row.flags, 0) << row.hz;  // never flagged for it
        if (inside) {
            EXPECT_NEAR(row.db, 1.25, 1e-3) << row.hz;
            EXPECT_NEAR(row.degrees, 30, 1e-3) << row.hz;
        } else {
            EXPECT_NEAR(row.db, 1.25 + chainDb(row.hz), 1e-12) << row.hz;  // as measured
        }
    }
    EXPECT_NEAR(r.flagged[0].db, 0, 1e-3);  // flagged points are corrected alike
    EXPECT_EQ(r.flagged[0].flags, precise_flags::kDropout);
    const std::string text = r.calibrationFile.text("divided out");
    EXPECT_EQ(text.rfind("calibration file mic.txt: divided out; its sensitivity line: Sens Factor =-1.378dB; "
                         "beyond the calibration file, uncorrected: ",
                         0),
              0u)
        << text;
    // Eight named, the rest counted.
    EXPECT_NE(text.find("10 points, 0 (10.0 Hz), 1 (11.8 Hz)"), std::string::npos) << text;
    EXPECT_NE(text.find("47 (28512.6 Hz) and 2 more"), std::string::npos) << text;
}

TEST(ChainCalibration, TheDistortionTakesCalAtFAndAtEachHarmonic) {
    DistortionTable t;
    t.available = true;
    // 1 kHz: every harmonic inside the file; 4 kHz: H6 (24 kHz) and above beyond it;
    // 15 Hz: the fundamental itself beyond it.
    for (const double hz : {1000.0, 4000.0, 15.0}) {
        DistortionRow row;
        row.index = static_cast<int32_t>(t.rows.size());
        row.hz = hz;
        row.fundamentalDb = -20 + chainDb(hz);
        for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k)
            row.harmonicDb[static_cast<std::size_t>(k - 2)] = -60 - k + chainDb(k * hz) - chainDb(hz);
        t.rows.push_back(row);
    }
    applyChainCalibration(t, chainFile());
    for (const DistortionRow& row : t.rows) {
        const bool inside = row.hz >= 20;
        EXPECT_NEAR(row.fundamentalDb, inside ? -20 : -20 + chainDb(row.hz), 1e-3) << row.hz;
        double power = 0;
        for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
            const double h = row.harmonicDb[static_cast<std::size_t>(k - 2)];
            const bool corrected = inside && k * row.hz <= 20000;
            EXPECT_NEAR(h, corrected ? -60.0 - k : -60 - k + chainDb(k * row.hz) - chainDb(row.hz), 1e-3)
                << row.hz << " H" << k;
            power += std::pow(10.0, h / 10);
        }
        if (inside) {
            EXPECT_NEAR(row.thd, std::sqrt(power), 1e-12) << row.hz;
        }
    }
    const std::string text = t.calibrationFile.text("corrected");
    EXPECT_NE(text.find("2 points, 1 (4000.0 Hz) H6 to H9, 2 (15.0 Hz) and its harmonics"), std::string::npos) << text;
}

}  // namespace
}  // namespace scopelab
