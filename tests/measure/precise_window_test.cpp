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
#include <vector>

#include "measure/precise_detector.h"
#include "tests/support/biquad_response.h"

namespace scopelab {
namespace {

struct Device {
    int32_t delay = 512;         // samples
    double gain = 0.5;           // of the settled response
    double transient = 0;        // a decaying tone at 3.7 Hz added after each step, at this level
    double tau = 0;              // its time constant in seconds
    double noise = 0;            // Gaussian, rms
    double interferer = 0;       // a steady tone's amplitude, at `interfererHz`
    double interfererHz = 0;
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
        for (int32_t k = 0; k < kSteps; ++k) {
            const double hz = 10.0 * std::pow(1.5, k);
            stepAt_ = sample_;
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
                        r += device_.interferer * std::cos(2 * M_PI * device_.interfererHz * sample_ / kRate + 0.3);
                    }
                    line_.pop_front();
                    line_.push_back(in_[j]);
                    returning_[j] = static_cast<float>(r);
                    ++sample_;
                }
                DetectorBlock b;
                b.inPhase = in_.data();
                b.quadrature = quadrature_.data();
                b.returning = returning_.data();
                b.samples = b.block = kBlock;
                b.rate = kRate;
                b.count = count;
                b.inten = inten_;
                b.draws = count > inten_;
                b.index = k;
                b.steps = kSteps;
                b.hz = static_cast<float>(hz);
                b.network = 1;
                b.path = 1;
                detector.detect(b);
            }
        }
    }

    PreciseDetector detector;

private:
    Device device_;
    int32_t inten_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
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
// behind the filter's own transient, a block after the tone came back.
TEST(PreciseWindow, AHighPassIsReadExactlyOrFlaggedAtEveryPoint) {
    struct Case {
        int32_t rate, inten, leastReported;
    };
    for (const Case& c : {Case{48000, 15, 11}, Case{96000, 30, 11}, Case{192000, 60, 9}}) {
        Device device{c.rate * 3584 / 48000, 1.0};
        device.filter = testing::designHighpass(2.0 * 100 / c.rate, 0);
        DeviceFeed feed(device, c.inten, 1, c.rate);
        for (int s = 0; s < 2; ++s) feed.sweep();
        const PreciseSweep& got = feed.detector.latest();
        int32_t reported = 0;
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            const PrecisePoint& p = got.points[k];
            if (!p.precise()) continue;
            ++reported;
            const std::complex<double> exact = testing::responseAt(device.filter, p.hz, c.rate) *
                                               std::polar(1.0, -2 * M_PI * p.hz * device.delay / c.rate);
            const std::complex<double> h(p.re, p.im);
            EXPECT_NEAR(20 * std::log10(std::abs(h / exact)), 0.0, 1e-3) << c.rate << " at " << p.hz;
            EXPECT_NEAR(std::arg(h / exact) * 57.29577951308232, 0.0, 1e-2) << c.rate << " at " << p.hz;
        }
        EXPECT_GE(reported, c.leastReported) << c.rate;
    }
}

// A peak at 20 Hz with a Q of 20 rings for about a second after every step:
// its points near the peak are flagged not settled, the rest are exact.
TEST(PreciseWindow, ASlowPeakIsFlaggedWhereItHasNotSettled) {
    for (int32_t rate : {48000, 96000}) {
        Device device{rate * 3584 / 48000, 1.0};
        device.filter = testing::designPeaking(2.0 * 20 / rate, 20, 20);
        DeviceFeed feed(device, 15 * rate / 48000, 1, rate);
        for (int s = 0; s < 2; ++s) feed.sweep();
        const PreciseSweep& got = feed.detector.latest();
        bool sawNotSettled = false;
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            const PrecisePoint& p = got.points[k];
            if (!p.precise()) {
                sawNotSettled = sawNotSettled || (p.flags & precise_flags::kNotSettled);
                continue;
            }
            const std::complex<double> exact = testing::responseAt(device.filter, p.hz, rate) *
                                               std::polar(1.0, -2 * M_PI * p.hz * device.delay / rate);
            const std::complex<double> h(p.re, p.im);
            EXPECT_NEAR(20 * std::log10(std::abs(h / exact)), 0.0, 1e-3) << rate << " at " << p.hz;
            EXPECT_NEAR(std::arg(h / exact) * 57.29577951308232, 0.0, 1e-2) << rate << " at " << p.hz;
        }
        EXPECT_TRUE(sawNotSettled) << rate;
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

TEST(PreciseWindow, TheStatedUncertaintyMatchesTheScatterOfRepeatedSweeps) {
    struct Case {
        const char* what;
        Device device;
    };
    const Case cases[] = {
        {"white noise", Device{512, 0.5, 0, 0, 0.01}},
    };
    constexpr int kSweeps = 40;
    for (const Case& c : cases) {
        DeviceFeed feed(c.device, 15, 7);
        PreciseDetector& detector = feed.detector;
        detector.setUncertaintyLimit(100, 100);
        feed.sweep();
        std::vector<std::vector<double>> db(DeviceFeed::kSteps), stated(DeviceFeed::kSteps);
        for (int s = 0; s < kSweeps; ++s) {
            feed.sweep();
            const PreciseSweep& sweep = detector.latest();
            for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
                const PrecisePoint& p = sweep.points[k];
                db[k].push_back(errorDb(p, 0.5));
                stated[k].push_back(p.uncertaintyDb);
            }
        }
        for (int32_t k = 0; k < DeviceFeed::kSteps; ++k) {
            double mean = 0, square = 0, said = 0;
            for (double v : db[k]) mean += v / kSweeps;
            for (double v : db[k]) square += (v - mean) * (v - mean) / (kSweeps - 1);
            for (double v : stated[k]) said += v * v / kSweeps;
            const double ratio = std::sqrt(said / square);
            EXPECT_GT(ratio, 1 / 1.5) << c.what << " point " << k;
            EXPECT_LT(ratio, 1.5) << c.what << " point " << k;
        }
    }
}

}  // namespace
}  // namespace scopelab
