// The precise detector's window on devices that do not settle at once: fed
// blocks made here, a sweep of tones through a device given as a function of
// the in-phase tone's samples, with a loop delay of whole samples and noise
// of a known level.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "measure/precise_detector.h"
#include "tests/support/biquad_response.h"
#include "tests/support/detector_block.h"

namespace scopelab {
namespace {

struct Device {
    int32_t delay = 512;         // samples
    double gain = 0.5;           // of the settled response
    double transient = 0;        // a decaying tone at 3.7 Hz added after each step, at this level
    double tau = 0;              // its time constant in seconds
    double noise = 0;            // Gaussian, rms
    // A steady tone of this amplitude, `interfererOffset` Hz from each test
    // tone, whose phase is drawn anew at every step (as an unrelated
    // source's would fall against each sweep).
    double interferer = 0;
    double interfererOffset = 0;
    // A biquad the returning tone passes through (the identity by default).
    testing::Biquad filter{};
};

class DeviceFeed {
public:
    static constexpr int32_t kBlock = 512, kSteps = 12;

    explicit DeviceFeed(Device device, int32_t inten = 15, uint32_t seed = 1, int32_t rate = 48000)
        : kRate(rate), device_(device), inten_(inten), random_(seed), line_(static_cast<size_t>(device.delay), 0.0f) {}
    const int32_t kRate;

    void sweep() {
        for (int32_t k = 0; k < steps; ++k) {
            const double hz = 10.0 * std::pow(ratio, k);
            stepAt_ = sample_;
            if (device_.interferer > 0) interfererPhase_ = 2 * M_PI * uniform_(random_);
            for (int32_t count = 1; count <= inten_ + 1; ++count) {
                for (int32_t j = 0; j < kBlock; ++j) {
                    phase_ += 2 * M_PI * hz / kRate;
                    in_[j] = static_cast<float>(std::cos(phase_));
                    quadrature_[j] = static_cast<float>(std::sin(phase_));
                    // What the device returns: its input delayed, scaled, and
                    // what it adds after each frequency step.
                    const double t = static_cast<double>(sample_ - stepAt_ - device_.delay) / kRate;
                    // The filter in direct form II, transposed.
                    const testing::Biquad& f = device_.filter;
                    const double x = line_.front();
                    const double y = f.b0 * x + z1_;
                    z1_ = f.b1 * x - f.a1 * y + z2_;
                    z2_ = f.b2 * x - f.a2 * y;
                    double r = device_.gain * y;
                    if (t >= 0 && device_.transient > 0) {
                        r += device_.transient * std::exp(-t / device_.tau) * std::cos(2 * M_PI * 3.7 * t);
                    }
                    if (device_.noise > 0) r += device_.noise * gauss_(random_);
                    if (device_.interferer > 0) {
                        const double t0 = static_cast<double>(sample_ - stepAt_) / kRate;
                        r += device_.interferer *
                             std::cos(2 * M_PI * (hz + device_.interfererOffset) * t0 + interfererPhase_);
                    }
                    line_.pop_front();
                    line_.push_back(in_[j]);
                    returning_[j] = static_cast<float>(r);
                    ++sample_;
                }
                DetectorBlock b;
                testing::fillDetectorBlock(b, in_.data(), quadrature_.data(), returning_.data(),
                                           testing::SweepPlace{kRate, kBlock, count, inten_, k, steps, hz});
                detector.detect(b);
            }
        }
    }

    PreciseDetector detector;
    // The sweep: `steps` points from 10 Hz, each `ratio` times the last.
    int32_t steps = kSteps;
    double ratio = 1.5;

private:
    Device device_;
    int32_t inten_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
    std::uniform_real_distribution<double> uniform_;
    double interfererPhase_ = 0;
    std::deque<float> line_;
    std::vector<float> in_ = std::vector<float>(kBlock), quadrature_ = std::vector<float>(kBlock);
    std::vector<float> returning_ = std::vector<float>(kBlock);
    double phase_ = 0, z1_ = 0, z2_ = 0;
    int64_t sample_ = 0, stepAt_ = 0;
};

double errorDb(const PrecisePoint& p, double gain) {
    return 20 * std::log10(std::abs(std::complex<double>(p.re, p.im)) / gain);
}

// The delay's phase is taken out by comparing with the cable's own points.
double errorDegrees(const PrecisePoint& p, const PrecisePoint& cable) {
    return std::arg(std::complex<double>(p.re, p.im) / std::complex<double>(cable.re, cable.im)) * 57.29577951308232;
}

// Every point is reported within three of its standard uncertainties, which
// stay within the limit, or flagged.
TEST(PreciseWindow, EveryPointIsEitherWithinItsUncertaintyOrFlaggedWhateverTheDeviceDoesAfterAStep) {
    struct Case {
        const char* what;
        Device device;
        uint16_t expectedFlag;  // some points carry it (0: none is flagged)
        int32_t leastReported;
    };
    const Case cases[] = {
        {"a cable", Device{}, 0, DeviceFeed::kSteps},
        {"a transient gone within the dwell's first half", Device{512, 0.5, 0.2, 0.004}, 0, DeviceFeed::kSteps},
    };
    for (const Case& c : cases) {
        Device cable = c.device;
        cable.transient = 0;
        DeviceFeed reference(cable), feed(c.device);
        for (int s = 0; s < 2; ++s) reference.sweep(), feed.sweep();
        const PreciseSweep& want = reference.detector.latest();
        const PreciseSweep& got = feed.detector.latest();
        ASSERT_TRUE(got.complete) << c.what;
        int32_t reported = 0;
        bool sawFlag = false;
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            const PrecisePoint& p = got.points[k];
            ASSERT_TRUE(want.points[k].precise()) << c.what << " " << k;
            if (!p.precise()) {
                sawFlag = sawFlag || (p.flags & c.expectedFlag);
                EXPECT_TRUE(c.expectedFlag != 0) << c.what << ": point " << k << " flagged " << p.flags;
                continue;
            }
            ++reported;
            // Within three standard uncertainties (and a float's rounding).
            EXPECT_LE(std::fabs(errorDb(p, 0.5)), 3 * p.uncertaintyDb + 1e-6) << c.what << " at " << p.hz;
            EXPECT_LE(std::fabs(errorDegrees(p, want.points[k])), 3 * p.uncertaintyDegrees + 1e-5)
                << c.what << " at " << p.hz;
            EXPECT_LE(p.uncertaintyDb, PreciseDetector::kDefaultLimitDb) << c.what;
        }
        EXPECT_GE(reported, c.leastReported) << c.what;
        if (c.expectedFlag) {
            EXPECT_TRUE(sawFlag) << c.what;
        }
    }
}

// A high-pass at 100 Hz: its points at the band's edge come back 40 dB down
// behind the filter's own transient, a block after the tone came back. On
// the sweep's own 50 points, at loop delays that put the window's start
// anywhere in a block: at 96000 Hz a block is little more than two of the
// filter's time constants, and its transient fills the first blocks of the
// low points' windows (the window moves later until their fit leaves no
// more in its first third than in its last).
TEST(PreciseWindow, AHighPassIsReadExactlyOrFlaggedAtEveryPoint) {
    struct Case {
        int32_t rate, inten, leastReported, steps, delay;  // delay in samples at 48000 Hz
    };
    const Case cases[] = {
        {48000, 15, 11, DeviceFeed::kSteps, 3584}, {96000, 30, 11, DeviceFeed::kSteps, 3584},
        {192000, 60, 9, DeviceFeed::kSteps, 3584}, {48000, 15, 48, 50, 3700},
        {48000, 15, 48, 50, 3839},                 {96000, 30, 48, 50, 3700},
        {96000, 30, 48, 50, 4000},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rate) + ", " + std::to_string(c.steps) + " points, delay " +
                                 std::to_string(c.delay);
        Device device{c.rate * c.delay / 48000, 1.0};
        device.filter = c.steps == DeviceFeed::kSteps ? testing::designHighpass(2.0 * 100 / c.rate, 0)
                                                      : testing::pipewireHighpass(100, 0, c.rate);
        DeviceFeed feed(device, c.inten, 1, c.rate);
        feed.steps = c.steps;
        feed.ratio = c.steps == DeviceFeed::kSteps ? 1.5 : std::pow(c.rate / 20.0, 1.0 / c.steps);
        for (int s = 0; s < 2; ++s) feed.sweep();
        const PreciseSweep& got = feed.detector.latest();
        int32_t reported = 0;
        for (int32_t k = 0; k < c.steps; ++k) {
            const PrecisePoint& p = got.points[k];
            if (!p.precise()) continue;
            ++reported;
            const double hz = 10 * std::pow(feed.ratio, k);
            const std::complex<double> exact = testing::responseAt(device.filter, hz, c.rate) *
                                               std::polar(1.0, -2 * M_PI * hz * device.delay / c.rate);
            const std::complex<double> h(p.re, p.im);
            EXPECT_NEAR(20 * std::log10(std::abs(h / exact)), 0.0, 1e-3) << what << " at " << hz;
            EXPECT_NEAR(std::arg(h / exact) * 57.29577951308232, 0.0, 1e-2) << what << " at " << hz;
        }
        EXPECT_GE(reported, c.leastReported) << what;
    }
}

// A peak at 20 Hz with a Q of 20 rings for about a second after every step:
// its points near the peak are flagged not settled, the rest are exact. On
// the sweep's own 50 points the ringing from the points near the peak still
// sits in the windows of those a few hundred hertz above it, a steady-looking
// tone 60 to 80 dB down that moves each third by its leakage rather than by
// a trend (read 2.4e-3 dB off at 490 Hz, within its uncertainty, when it was
// not judged).
TEST(PreciseWindow, ASlowPeakIsFlaggedWhereItHasNotSettled) {
    struct Case {
        int32_t rate, steps;
        double ratio;
        bool deviceCoefficients;  // as the filter-chain's biquad keeps them (floats)
        int32_t leastReported;    // the points far above the peak, where it has died away
    };
    const Case cases[] = {
        {48000, DeviceFeed::kSteps, 1.5, false, 0},
        {96000, DeviceFeed::kSteps, 1.5, false, 0},
        {48000, 50, std::pow(48000 / 20.0, 1.0 / 50), true, 12},
        {96000, 50, std::pow(96000 / 20.0, 1.0 / 50), true, 12},
    };
    for (const Case& c : cases) {
        const int32_t rate = c.rate;
        const std::string what = std::to_string(rate) + ", " + std::to_string(c.steps) + " points";
        Device device{rate * 3584 / 48000, 1.0};
        device.filter = c.deviceCoefficients ? testing::pipewirePeaking(20, 20, 20, rate)
                                             : testing::designPeaking(2.0 * 20 / rate, 20, 20);
        DeviceFeed feed(device, 15 * rate / 48000, 1, rate);
        feed.steps = c.steps;
        feed.ratio = c.ratio;
        for (int s = 0; s < 2; ++s) feed.sweep();
        const PreciseSweep& got = feed.detector.latest();
        bool sawNotSettled = false;
        int32_t reported = 0;
        for (int32_t k = 0; k < c.steps; ++k) {
            const PrecisePoint& p = got.points[k];
            if (!p.precise()) {
                sawNotSettled = sawNotSettled || (p.flags & precise_flags::kNotSettled);
                continue;
            }
            ++reported;
            const double hz = 10 * std::pow(c.ratio, k);
            const std::complex<double> exact = testing::responseAt(device.filter, hz, rate) *
                                               std::polar(1.0, -2 * M_PI * hz * device.delay / rate);
            const std::complex<double> h(p.re, p.im);
            EXPECT_NEAR(20 * std::log10(std::abs(h / exact)), 0.0, 1e-3) << what << " at " << hz;
            EXPECT_NEAR(std::arg(h / exact) * 57.29577951308232, 0.0, 1e-2) << what << " at " << hz;
        }
        EXPECT_TRUE(sawNotSettled) << what;
        EXPECT_GE(reported, c.leastReported) << what;
    }
}

TEST(PreciseWindow, TheFirstSweepWaitsForTheToneToComeBackOnALongPath) {
    // Seven blocks of delay: the one-block guess of an unknown delay would
    // put the window's start before the tone came back.
    for (int32_t delay : {3584, 3600}) {
        DeviceFeed feed(Device{delay, 0.5});
        feed.sweep();
        const PreciseSweep& first = feed.detector.latest();
        int32_t reported = 0;
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            const PrecisePoint& p = first.points[k];
            if (!p.precise()) continue;
            ++reported;
            EXPECT_GE(p.windowStart, delay + DeviceFeed::kBlock) << k;
            EXPECT_NEAR(errorDb(p, 0.5), 0.0, 1e-4) << delay << " at " << p.hz;
        }
        EXPECT_EQ(reported, DeviceFeed::kSteps) << delay;
        EXPECT_NEAR(first.loopDelay, delay, 0.01);
    }
}

// Repeated sweeps through a device that adds white noise, or a steady tone
// away from each test tone whose phase differs from sweep to sweep: each
// point's stated uncertainty (its rms over the sweeps) matches the rms
// scatter of its results within a factor of 1.5, in dB and in degrees.
TEST(PreciseWindow, TheStatedUncertaintyMatchesTheScatterOfRepeatedSweeps) {
    constexpr int32_t kInten = 15;
    const int32_t windowLength = kInten * DeviceFeed::kBlock - settledWindowStart(kInten, DeviceFeed::kBlock, 512);
    const double seconds = static_cast<double>(windowLength) / 48000;  // T
    struct Case {
        const char* what;
        double noise;       // rms
        double interferer;  // amplitude (the device's gain is 0.5)
        double distance;    // of the interferer from the test tone, in 1/T
    };
    // Distances between the window's kernel nulls (at whole multiples of 1/T).
    const Case cases[] = {
        {"white noise", 0.01, 0, 0},
        {"-40 dB at 3.5/T", 0, 0.005, 3.5},
        {"-40 dB at -3.5/T", 0, 0.005, -3.5},
        {"-40 dB at 5.5/T", 0, 0.005, 5.5},
        {"-40 dB at 10.5/T", 0, 0.005, 10.5},
        {"-40 dB at 20.5/T", 0, 0.005, 20.5},
        {"-80 dB at 3.5/T", 0, 5e-5, 3.5},
        {"-80 dB at 10.5/T", 0, 5e-5, 10.5},
        {"-60 dB at 7.5/T in as much noise", 1e-3, 5e-4, 7.5},
    };
    constexpr int kSweeps = 80;
    for (const Case& c : cases) {
        Device device{512, 0.5, 0, 0, c.noise};
        device.interferer = c.interferer;
        device.interfererOffset = c.distance / seconds;
        DeviceFeed feed(device, kInten, 7);
        PreciseDetector& detector = feed.detector;
        detector.setUncertaintyLimit(100, 100);
        feed.sweep();
        std::vector<std::vector<std::complex<double>>> h(DeviceFeed::kSteps);
        std::vector<double> saidDb(DeviceFeed::kSteps), saidDegrees(DeviceFeed::kSteps);
        std::vector<float> hz(DeviceFeed::kSteps);
        for (int s = 0; s < kSweeps; ++s) {
            feed.sweep();
            const PreciseSweep& sweep = detector.latest();
            for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
                const PrecisePoint& p = sweep.points[k];
                h[k].emplace_back(p.re, p.im);
                hz[k] = p.hz;
                saidDb[k] += p.uncertaintyDb * p.uncertaintyDb / kSweeps;
                saidDegrees[k] += p.uncertaintyDegrees * p.uncertaintyDegrees / kSweeps;
            }
        }
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            // Points the window cannot judge are left out: an interferer
            // within 1/T of a harmonic (or of 0 Hz or the tone) is not told
            // from it; one within 1/T of a multiple of 2 rate / block meets
            // its own image in the quarter-block stretches the window is
            // kept in; a window of less than one and a half periods.
            const double at = std::fabs(hz[k] + device.interfererOffset);
            const double alias = 2.0 * 48000 / DeviceFeed::kBlock;
            bool apart = hz[k] * seconds >= 1.5;
            for (int m = 0; m <= PreciseDistortion::kHighest && c.interferer > 0; ++m) {
                apart = apart && std::fabs(at - m * hz[k]) * seconds >= 1;
            }
            if (c.interferer > 0) apart = apart && std::fabs(at - alias * std::round(at / alias)) * seconds >= 1;
            if (!apart) continue;
            std::complex<double> mean = 0;
            for (const auto& v : h[k]) mean += v / static_cast<double>(kSweeps);
            double db = 0, degrees = 0;
            for (const auto& v : h[k]) {
                db += std::pow(20 * std::log10(std::abs(v / mean)), 2) / (kSweeps - 1);
                degrees += std::pow(std::arg(v / mean) * 57.29577951308232, 2) / (kSweeps - 1);
            }
            const double ratioDb = std::sqrt(saidDb[k] / db), ratioDegrees = std::sqrt(saidDegrees[k] / degrees);
            const std::string where = std::string(c.what) + " at " + std::to_string(hz[k]) + " Hz: stated " +
                                      std::to_string(std::sqrt(saidDb[k])) + " dB, " +
                                      std::to_string(std::sqrt(saidDegrees[k])) + " degrees, scatter " +
                                      std::to_string(std::sqrt(db)) + " dB, " + std::to_string(std::sqrt(degrees)) +
                                      " degrees";
            EXPECT_GT(ratioDb, 1 / 1.5) << where;
            EXPECT_LT(ratioDb, 1.5) << where;
            EXPECT_GT(ratioDegrees, 1 / 1.5) << where;
            EXPECT_LT(ratioDegrees, 1.5) << where;
        }
    }
}

}  // namespace
}  // namespace scopelab
