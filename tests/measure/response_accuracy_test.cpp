// The measurement's error, measured: example 1's detector through the loopback
// device, with a device under test whose exact response is known (the
// equaliser FIR from its taps, a gain), calibrated first without it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/offline_library.h"
#include "export/frd_file.h"
#include "export/response_export.h"
#include "filters/fir_design.h"
#include "views/speana.h"

namespace scopelab {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Device {
    const char* name;
    std::string stimulus;            // the line that sends the tone into the loopback
    std::array<float, 9> calibrate;  // band gains in percent while calibrating
    std::array<float, 9> measure;    // and while measuring
    double gain = 1;                 // the gain of a "gain" device (1: the FIR), relative to the calibration
};

const std::array<float, 9> kFlat{100, 100, 100, 100, 100, 100, 100, 100, 100};

const Device kBandCut{"1 kHz band at 10 %", "Lch=fir1(Lo_I,1)", kFlat, {100, 100, 100, 100, 10, 100, 100, 100, 100}};
const Device kTilt{"tilt 20 % to 180 %", "Lch=fir1(Lo_I,1)", kFlat, {20, 40, 60, 80, 100, 120, 140, 160, 180}};
const Device kHalf{"gain 0.5", "Lch=gain(Lo_I,0.5)", kFlat, kFlat, 0.5};

struct Errors {
    double db = 0, degrees = 0;        // over 40 Hz to 0.4 x the rate
    double lowDb = 0, lowDegrees = 0;  // below 40 Hz
    int points = 0;
};

// Measures `device` at rate/block as a user would: one sweep to settle, a
// calibration without the device, then one whole sweep with it. Hands the
// point set to `use`.
class LoopbackMeasurement {
public:
    LoopbackMeasurement(int32_t rate, int32_t block) {
        osc_.applicationDidFinishLaunching();
        PopupControl r, b;
        r.selectTag(rate == 48000 ? 1 : rate == 96000 ? 2 : 3);
        b.selectTag(block == 512 ? 1 : block == 1024 ? 2 : 3);
        osc_.ratechanged(r);
        osc_.sizechanged(b);
    }

    ResponseShown measure(const Device& device) {
        setBands(device.calibrate);
        osc_.example1();
        const std::string example = controls_.list.string();
        compile(example, device.gain == 1 ? device.stimulus : "Lch=gain(Lo_I,1)");
        osc_.start();
        runToSweepStart();
        runToSweepStart();
        osc_.cal();
        setBands(device.measure);
        compile(example, device.stimulus);
        runToSweepStart();
        runToSweepStart();  // the first sweep after the change began at its first point
        return showResponse(osc_.responsePoints().latest(), osc_.preciseResponse(), std::nullopt, false);
    }

    Oscilloscope& controller() { return osc_; }

private:
    void setBands(const std::array<float, 9>& bands) {
        SliderControl* eq[9] = {&controls_.eq1, &controls_.eq2, &controls_.eq3, &controls_.eq4, &controls_.eq5,
                                &controls_.eq6, &controls_.eq7, &controls_.eq8, &controls_.eq9};
        for (int i = 0; i < 9; ++i) eq[i]->setFloatValue(bands[i]);
    }
    void compile(std::string script, const std::string& stimulus) {
        const std::string line = "Lch=gain(Lo_I,1)";
        script.replace(script.find(line), line.size(), stimulus);
        controls_.list.setString(script);
        osc_.read();
        ASSERT_EQ(controls_.errtext.stringValue(), "");
    }
    void runToSweepStart() {
        int32_t previous = osc_.engine().netn;
        for (int b = 0; b < 20000; ++b) {
            ASSERT_TRUE(library_.runBlock());
            if (osc_.engine().netn == 0 && previous != 0) return;
            previous = osc_.engine().netn;
        }
        FAIL() << "the sweep never restarted";
    }

    OfflineLibrary library_{nullptr, true};
    WindowControls controls_;
    Speana speana_;
    Oscilloscope osc_ = testing::makeController(library_, controls_, {&speana_});
};

// The exact response of the device relative to the calibration path, at hz.
std::complex<double> exactResponse(const Device& device, int32_t rate, int32_t block, double hz) {
    if (device.gain != 1) return device.gain;
    static FirDesigner designer;
    auto response = [&](const std::array<float, 9>& bands) {
        float gains[10] = {};
        for (int i = 0; i < 9; ++i) gains[i + 1] = static_cast<float>(static_cast<double>(bands[i]) * 0.01);
        std::vector<float> taps(static_cast<std::size_t>(block));
        designer.design(gains, rate, block, taps.data());
        std::complex<double> h = 0;
        for (int32_t c = 0; c < block; ++c) h += static_cast<double>(taps[c]) * std::polar(1.0, -2 * kPi * hz * c / rate);
        return h;
    };
    return response(device.measure) / response(device.calibrate);
}

Errors errorsOf(const ResponseCurve& measured, const Device& device, int32_t rate, int32_t block) {
    Errors e;
    for (const ResponseRow& r : measured) {
        const std::complex<double> h = exactResponse(device, rate, block, r.hz);
        const double db = std::fabs(r.db - 20 * std::log10(std::abs(h)));
        const double degrees = std::fabs(wrapDegrees(r.degrees - std::arg(h) * 180 / kPi));
        if (r.hz < kReliableFromHz) {
            e.lowDb = std::max(e.lowDb, db), e.lowDegrees = std::max(e.lowDegrees, degrees);
        } else if (r.hz <= 0.4 * rate) {
            e.db = std::max(e.db, db), e.degrees = std::max(e.degrees, degrees);
            ++e.points;
        }
    }
    return e;
}

TEST(ResponseAccuracy, EqualiserBandAtTenPercentThroughAnFrdFileMatchesTheTaps) {
    LoopbackMeasurement m(96000, 512);
    const ResponseShown shown = m.measure(kBandCut);
    ASSERT_TRUE(shown.summary.complete);
    ASSERT_EQ(shown.summary.calibratedPoints, shown.summary.points);

    const std::string path = ::testing::TempDir() + "/band-" + std::to_string(::getpid()) + ".frd";
    const Status written = writeResponseFrd(path, shown, 0);
    ASSERT_TRUE(written.ok()) << written.message();
    const Result<ResponseCurve> file = readFrdFile(path);
    ASSERT_TRUE(file.ok()) << file.message();
    const ResponseCurve& read = *file;
    ::unlink(path.c_str());
    ASSERT_EQ(read.size(), 50u);
    EXPECT_NEAR(read.front().hz, 10.0, 1e-6);
    EXPECT_NEAR(read.back().hz, 10.0 * std::pow(4800.0, 49.0 / 50.0), 0.5);  // the true frequency of point 49

    const Errors e = errorsOf(read, kBandCut, 96000, 512);
    EXPECT_GE(e.points, 35);
    EXPECT_LE(e.db, 1e-3);
    EXPECT_LE(e.degrees, 1e-2);
    EXPECT_LE(e.lowDb, 1e-3);
    EXPECT_LE(e.lowDegrees, 1e-2);
    // The dip itself is there, about 20 dB deep at 1 kHz.
    ResponseRow at1k;
    ASSERT_TRUE(interpolateAt(read, 1000.0, at1k));
    EXPECT_LT(at1k.db, -18.0);
}

// The precise detector's error, at every rate and block length, for every
// point the FRD holds from 10 Hz up: within 1e-3 dB and 1e-2 degrees of the
// exact response. A point the detector flags (tones degenerate near half the
// rate) is left out of the rows, never reported wrong.
const Device kSameCable{"the cable measured twice", "Lch=gain(Lo_I,1)", kFlat, kFlat};
const Device kBand5{"band 5 at 10 %", "Lch=fir1(Lo_I,1)", kFlat, {100, 100, 100, 100, 10, 100, 100, 100, 100}};

TEST(ResponseAccuracy, PreciseDetectorIsExactAtEveryRateAndBlockLength) {
    const Device* devices[] = {&kSameCable, &kHalf, &kBand5, &kTilt};
    for (const int32_t rate : {48000, 96000, 192000}) {
        for (const int32_t block : {512, 1024, 2048}) {
            for (const Device* device : devices) {
                LoopbackMeasurement m(rate, block);
                const ResponseShown shown = m.measure(*device);
                ASSERT_TRUE(shown.precise) << device->name;
                EXPECT_EQ(shown.preciseInfo.calibration, PreciseCalibration::kApplied) << device->name;
                double db = 0, degrees = 0;
                for (const ResponseRow& r : shown.measured) {
                    const std::complex<double> h = exactResponse(*device, rate, block, r.hz);
                    db = std::max(db, std::fabs(r.db - 20 * std::log10(std::abs(h))));
                    degrees = std::max(degrees, std::fabs(wrapDegrees(r.degrees - std::arg(h) * 180 / kPi)));
                }
                const auto points = shown.measured.size() + shown.preciseInfo.flagged.size();
                std::printf("%-26s %6d/%-4d: %.2e dB %.2e deg, %zu points, %zu flagged\n", device->name, rate, block,
                            db, degrees, shown.measured.size(), shown.preciseInfo.flagged.size());
                EXPECT_EQ(points, 50u) << device->name << " at " << rate << "/" << block;
                EXPECT_GE(shown.measured.size(), 49u) << device->name << " at " << rate << "/" << block;
                ASSERT_FALSE(shown.measured.empty());
                EXPECT_NEAR(shown.measured.front().hz, 10.0, 1e-6);
                EXPECT_LE(db, 1e-3) << device->name << " at " << rate << "/" << block;
                EXPECT_LE(degrees, 1e-2) << device->name << " at " << rate << "/" << block;
            }
        }
    }
}

}  // namespace
}  // namespace scopelab
