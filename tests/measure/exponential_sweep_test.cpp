// The exponential sweep measured offline: the generated sweep goes through a
// device applied here (a gain, equaliser FIRs, a fractional delay, a
// memoryless polynomial), and the deconvolved result is held against the
// device's exact response.

#include "measure/exponential_sweep.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "filters/fftw_planner.h"
#include "filters/fir_design.h"
#include "measure/sweep_analysis.h"
#include "measure/sweep_capture.h"
#include "measure/sweep_deconvolution.h"
#include "measure/sweep_memory.h"

namespace scopelab {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int64_t kLoopDelay = 1536;  // three blocks of 512, as the loopback delays

// Planning failures are recorded with EXPECT because ASSERT needs a function returning void. After
// a failed plan the caller still runs on whatever the plan holds, so the first failure reported
// here is the one to read.
SweepPlan defaultPlan(int32_t rate, SweepSettings settings = {}) {
    SweepPlan plan;
    EXPECT_TRUE(planSweep(settings, rate, plan).ok());
    return plan;
}

// The sweep as the generator sends it block by block, through `device`
// (sample by sample on the sweep and its tail), as the capture takes it.
std::vector<float> loop(const SweepPlan& plan,
                        const std::function<std::vector<double>(const std::vector<double>&)>& device) {
    // The whole stream is gathered before the device sees it, so a device with memory, such as an
    // FIR, needs no state carried from block to block.
    SweepGenerator generator(plan);
    std::vector<double> sent;
    std::vector<float> block(512);
    while (!generator.finished()) {
        generator.fill(block.data(), static_cast<int32_t>(block.size()));
        sent.insert(sent.end(), block.begin(), block.end());
    }
    // The device must return at least captureLength() samples. The feeding loop below stops only
    // when the capture is complete, and its bound on the last piece holds only while the position
    // stays within the returned samples.
    const std::vector<double> returned = device(sent);
    std::vector<float> samples(returned.begin(), returned.end());
    SweepCapture capture(plan.captureLength());
    // Pieces of 300 do not line up with the generator's blocks of 512, so the capture cannot
    // depend on the two sides sharing a block size. The min shortens the final piece to what is
    // left.
    for (size_t at = 0; !capture.complete(); at += 300)
        capture.take(samples.data() + at, static_cast<int32_t>(std::min<size_t>(300, samples.size() - at)));
    return capture.samples();
}

// The taps and the delay are captured by value because the returned function outlives this call.
// The output is a direct convolution, y[n] = sum of taps[c] x[n - delay - c], with zeros for the
// first `delay` samples.
std::function<std::vector<double>(const std::vector<double>&)> fir(std::vector<double> taps, int64_t delay) {
    return [taps, delay](const std::vector<double>& x) {
        std::vector<double> y(x.size(), 0.0);
        for (size_t n = static_cast<size_t>(delay); n < y.size(); ++n) {
            double sum = 0;
            const size_t m = n - static_cast<size_t>(delay);
            // The test c <= m treats the input before its first sample as silence. Without it m -
            // c would wrap around, being unsigned, and read outside x.
            for (size_t c = 0; c < taps.size() && c <= m; ++c) sum += taps[c] * x[m - c];
            y[n] = sum;
        }
        return y;
    };
}

// Runs the whole measurement on one capture: average, deconvolve, analyse, in that order because
// each step takes the previous one's output. The average of a single pass is that pass, so this
// route also covers the averaging code without changing the signal.
SweepResult analyse(const SweepPlan& plan, const std::vector<float>& capture, SweepAnalysisSettings settings = {}) {
    SweepAverage average(plan.captureLength());
    EXPECT_TRUE(average.add(capture));
    SweepDeconvolver deconvolver(plan, sweepSamples(plan));
    SweepResponses responses;
    deconvolver.deconvolve(average.mean(), responses);
    SweepResult result;
    const Status s = analyseSweep(plan, responses, settings, result);
    EXPECT_TRUE(s.ok()) << s.message();
    return result;
}

// Turns nine percentages into 512 taps. Entry i lands in gains[i + 1] as a factor, so 100 becomes
// 1 and 10 becomes 0.1, while gains[0] stays 0. The taps are widened to double so that the device
// and the exact response use the same values.
std::vector<double> equaliser(const std::array<float, 9>& percent, int32_t rate) {
    static FirDesigner designer;
    float gains[10] = {};
    for (int i = 0; i < 9; ++i) gains[i + 1] = percent[static_cast<size_t>(i)] * 0.01f;
    std::vector<float> taps(512);
    designer.design(gains, rate, 512, taps.data());
    return {taps.begin(), taps.end()};
}

std::complex<double> transferAt(const std::vector<double>& taps, int64_t delay, double hz, int32_t rate) {
    std::complex<double> h = 0;
    for (size_t c = 0; c < taps.size(); ++c)
        h += taps[c] * std::polar(1.0, -2 * kPi * hz * (static_cast<double>(c) + static_cast<double>(delay)) / rate);
    return h;
}

// y = x + a x^2 + b x^3 of the continuous signal the samples stand for (four
// times oversampled, where nothing the cube makes aliases), band-limited
// again to half the rate as a converter's anti-alias filter would, delayed.
std::vector<double> convertedPolynomial(const std::vector<double>& x, double a, double b, int64_t delay) {
    // An odd length is padded by one sample, so that bin n / 2 falls exactly on half the rate. The
    // cube reaches three times the input's band, 1.5 times the rate, which fits below the 2 times
    // the rate that four times oversampling can hold.
    const size_t n = x.size() + (x.size() & 1), up = 4 * n;
    std::vector<double> slow(n, 0.0), fast(up, 0.0);
    std::vector<std::complex<double>> slowBins(n / 2 + 1), fastBins(up / 2 + 1);
    auto* sb = reinterpret_cast<fftw_complex*>(slowBins.data());
    auto* fb = reinterpret_cast<fftw_complex*>(fastBins.data());
    fftw_plan plans[4];
    {
        // FFTW's planner is not thread-safe, so making and destroying plans share one process-wide
        // mutex. Executing a plan needs no lock, and the lock is released before the transforms
        // run.
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        plans[0] = fftw_plan_dft_r2c_1d(static_cast<int>(n), slow.data(), sb, FFTW_ESTIMATE);
        plans[1] = fftw_plan_dft_c2r_1d(static_cast<int>(up), fb, fast.data(), FFTW_ESTIMATE);
        plans[2] = fftw_plan_dft_r2c_1d(static_cast<int>(up), fast.data(), fb, FFTW_ESTIMATE);
        plans[3] = fftw_plan_dft_c2r_1d(static_cast<int>(n), sb, slow.data(), FFTW_ESTIMATE);
    }
    // The input is copied in only after planning, since FFTW planning may in general overwrite the
    // arrays it is given.
    std::copy(x.begin(), x.end(), slow.begin());
    fftw_execute(plans[0]);
    // The bins above the input's band must be zero: inverting this padded spectrum over 4 n points
    // is what interpolates the signal.
    std::fill(fastBins.begin(), fastBins.end(), 0.0);
    std::copy(slowBins.begin(), slowBins.end() - 1, fastBins.begin());  // all but half the rate
    fftw_execute(plans[1]);
    for (double& v : fast) {
        // FFTW leaves its transforms unscaled, so the forward pass over n points leaves the signal
        // n times too large. The division has to come before the polynomial, because squaring and
        // cubing a wrongly scaled value would change the harmonics' ratios.
        v /= static_cast<double>(n);
        v = v + a * v * v + b * v * v * v;
    }
    fftw_execute(plans[2]);
    // Both spectra have bins rate / n apart, so bin i means the same frequency in each and a plain
    // copy works. Keeping only the first n / 2 bins is the anti-alias filter.
    std::copy(fastBins.begin(), fastBins.begin() + static_cast<std::ptrdiff_t>(n / 2), slowBins.begin());
    // The copy stops short of this bin, which would otherwise still hold the input's own value
    // from the first transform.
    slowBins[n / 2] = 0;
    fftw_execute(plans[3]);
    {
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        for (fftw_plan p : plans) fftw_destroy_plan(p);
    }
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = static_cast<size_t>(delay); i < y.size(); ++i)
        y[i] = slow[i - static_cast<size_t>(delay)] / static_cast<double>(up);
    return y;
}

// With L = cycles / 10 s and a 10 Hz start, the start frequency times L is a whole number. For
// 48000 Hz, 0.7 ln(24000 / 10) = 5.448 s, or 261516 samples.
TEST(ExponentialSweep, LengthIsRoundedToWholeCyclesOfTheStartFrequency) {
    struct Case {
        int32_t rate;
        int64_t cycles;
    } cases[] = {{48000, 7}, {96000, 3}, {192000, 1}};
    for (const Case& c : cases) {
        const SweepPlan plan = defaultPlan(c.rate);
        EXPECT_EQ(plan.cycles, c.cycles) << c.rate;
        EXPECT_DOUBLE_EQ(plan.rateSeconds, c.cycles / 10.0);
        EXPECT_EQ(plan.length, std::llround(plan.rateSeconds * std::log(0.5 * c.rate / 10) * c.rate));
        EXPECT_EQ(plan.stopHz, 0.5 * c.rate);
        // The k-th harmonic of the sweep is the sweep advanced by L ln k: at
        // sample n, k times the phase equals the phase L ln k later, in whole turns.
        const std::vector<float> x = sweepSamples(plan);
        // The advance is in samples, hence the division by the rate below. With the phase in turns
        // 10 L (e^(t/L) - 1), tripling it and advancing it by L ln 3 differ by -2 times 10 L: -14
        // turns at 48000 Hz. A fractional 10 L would leave the harmonic out of phase with the
        // advanced sweep.
        const double advance = plan.harmonicAdvance(3);
        const int64_t n = plan.length / 2;
        const double t = static_cast<double>(n) / c.rate, u = t + advance / c.rate;
        const double turns3 = 3 * 10 * plan.rateSeconds * std::expm1(t / plan.rateSeconds);
        const double later = 10 * plan.rateSeconds * std::expm1(u / plan.rateSeconds);
        EXPECT_NEAR(turns3 - later, std::round(turns3 - later), 1e-6);
        const double turns = 10 * plan.rateSeconds * std::expm1(t / plan.rateSeconds);
        // The middle sample is compared with a sine of amplitude 1, so it must lie clear of both
        // fades. Taking off the whole turns first keeps the sine's argument small and its rounding
        // error low.
        EXPECT_NEAR(x[static_cast<size_t>(n)], std::sin(2 * kPi * (turns - std::floor(turns))), 1e-6);
    }
    EXPECT_EQ(defaultPlan(48000).lengthText(), "261516 samples (5.448 s), 10 Hz to 24000 Hz, L = 0.7 s");
}

TEST(ExponentialSweep, BadSettingsAreRefusedWithOneLine) {
    // Each case breaks one rule and leaves the other settings at their defaults. The NAN case
    // matters because every ordered comparison with NAN is false, so a check that only looks for
    // values that are too low would let it through. The 11.23 octaves are log2(24000 / 10), which
    // two fades of 6 exceed.
    struct Case {
        SweepSettings settings;
        const char* message;
    } cases[] = {
        {{.startHz = 0}, "sweep: the start frequency must lie above 0 and below half the rate"},
        {{.startHz = NAN}, "sweep: the start frequency must lie above 0 and below half the rate"},
        {{.stopHz = 30000}, "sweep: the stop frequency must lie above the start and at most at half the rate"},
        {{.startHz = 100, .stopHz = 50},
         "sweep: the stop frequency must lie above the start and at most at half the rate"},
        {{.lengthSamples = 100}, "sweep: the length must be 1024 to 536870912 samples"},
        {{.level = 1.5}, "sweep: the level must lie above 0 and at most 1"},
        {{.fadeInOctaves = -1},
         "sweep: the fades must be 0 octaves or more and together at most the sweep's 11.23 octaves"},
        {{.fadeInOctaves = 6, .fadeOutOctaves = 6},
         "sweep: the fades must be 0 octaves or more and together at most the sweep's 11.23 octaves"},
        {{.tailMs = INFINITY}, "sweep: the tail must be 0 to 600000 ms"},
    };
    for (const Case& c : cases) {
        // The plan starts out valid for a different rate, so its length differs from what 48000 Hz
        // would give. An unchanged length then shows that a refused call did not write its own
        // length into the caller's plan.
        SweepPlan plan = defaultPlan(96000);
        const SweepPlan before = plan;
        const Status s = planSweep(c.settings, 48000, plan);
        EXPECT_EQ(s.message(), c.message);
        EXPECT_EQ(plan.length, before.length);
    }
}

TEST(ExponentialSweep, GeneratorAndCaptureWorkBlockByBlock) {
    const SweepPlan plan = defaultPlan(48000, {.lengthSamples = 4096, .tailMs = 10});
    SweepGenerator generator(plan);
    std::vector<float> sent;
    std::vector<float> block(333);
    SweepCapture capture(plan.captureLength());
    while (!generator.finished()) {
        generator.fill(block.data(), 333);
        // The last block may run past the end of the capture, and the size check below requires
        // the capture to keep exactly captureLength() samples.
        capture.take(block.data(), 333);
        sent.insert(sent.end(), block.begin(), block.end());
    }
    const std::vector<float>& x = generator.samples();
    ASSERT_TRUE(capture.complete());
    EXPECT_EQ(capture.samples().size(), static_cast<size_t>(plan.captureLength()));
    EXPECT_TRUE(std::equal(x.begin(), x.end(), sent.begin()));
    // Everything after the sweep must be zero, both the tail and the filling of the last block.
    // The plan's own length is used, not the 4096 asked for, because planning rounds it.
    EXPECT_TRUE(std::all_of(sent.begin() + plan.length, sent.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(std::equal(capture.samples().begin(), capture.samples().end(), sent.begin()));
    // Both ends fade from silence.
    EXPECT_LT(std::fabs(x.front()), 1e-3);
    // The first sample is near zero by its phase as well as by the fade. Here the sweep is near
    // half the rate and can stop anywhere in its cycle, so the fade alone brings it down.
    EXPECT_LT(std::fabs(x.back()), 1e-2);
    capture.restart();
    EXPECT_FALSE(capture.complete());
}

TEST(ExponentialSweep, OfflineResponsesMatchTheExactOnes) {
    const std::array<float, 9> band{100, 100, 100, 100, 10, 100, 100, 100, 100};
    const std::array<float, 9> tilt{20, 40, 60, 80, 100, 120, 140, 160, 180};
    for (int32_t rate : {48000, 96000, 192000}) {
        // A plain gain, a curve with one band at a tenth of the others, and a tilt from 0.2 to
        // 1.8. Between them they check level, a local dip and a slope across the whole range.
        const std::vector<double> devices[] = {{0.5}, equaliser(band, rate), equaliser(tilt, rate)};
        const SweepPlan plan = defaultPlan(rate);
        for (const std::vector<double>& taps : devices) {
            const SweepResult r = analyse(plan, loop(plan, fir(taps, kLoopDelay)));
            double worstDb = 0, worstDegrees = 0;
            int points = 0;
            for (const ResponseRow& row : r.response) {
                // The ends are left out, where the fades weaken the sweep: at 48000 Hz the
                // comparison runs from 20 Hz to 21600 Hz.
                if (row.hz < 2 * plan.startHz || row.hz > 0.9 * plan.stopHz) continue;
                const std::complex<double> h = transferAt(taps, kLoopDelay, row.hz, rate);
                worstDb = std::max(worstDb, std::fabs(row.db - 20 * std::log10(std::abs(h))));
                // Both phases are known only modulo 360 degrees, so the difference is wrapped
                // before it is judged. The loop delay alone turns 1000 Hz by 32 whole turns at
                // 48000 Hz.
                worstDegrees = std::max(worstDegrees, std::fabs(wrapDegrees(row.degrees - std::arg(h) * 180 / kPi)));
                ++points;
            }
            // Without a minimum count, a response with no rows in range would leave both worst
            // values at 0 and pass.
            EXPECT_GT(points, 800);
            EXPECT_LT(worstDb, 1e-3) << rate << " Hz, " << taps.size() << " taps";
            EXPECT_LT(worstDegrees, 1e-2) << rate << " Hz, " << taps.size() << " taps";
        }
    }
}

TEST(ExponentialSweep, HarmonicsOfAPolynomialMatchTheAnalyticValues) {
    constexpr double a = 0.02, b = 0.004;  // H2 near -40 dB, H3 near -60 dB
    // The harmonics separate within a gate that scales with L: at 192000 Hz
    // the default length's L of 0.1 s resolves them from 45 Hz; twice the
    // length (L = 0.3 s) from twice the start again.
    struct Case {
        int32_t rate;
        int64_t length;
        double fromHz;
    } cases[] = {{48000, 1 << 18, 20}, {96000, 1 << 18, 20}, {192000, 1 << 18, 45}, {192000, 1 << 19, 20}};
    for (const Case& c : cases) {
        const SweepPlan plan = defaultPlan(c.rate, {.lengthSamples = c.length});
        const SweepResult r = analyse(
            plan, loop(plan, [&](const std::vector<double>& x) { return convertedPolynomial(x, a, b, kLoopDelay); }));
        // A sine of amplitude A gives a fundamental of A + 3/4 b A^3, H2 of
        // a A^2 / 2 and H3 of b A^3 / 4.
        const double level = plan.level, fundamental = level + 0.75 * b * level * level * level;
        // Both levels are relative to the fundamental, including what the cube adds to it. At
        // level 1 the fundamental is 1.003 and H2 is 0.01 / 1.003, or -40.03 dB. Entry 0 is H2 and
        // entry 1 is H3, matching the k - 2 used below.
        const double exact[] = {20 * std::log10(0.5 * a * level * level / fundamental),
                                20 * std::log10(0.25 * b * level * level * level / fundamental)};
        for (int32_t k : {2, 3}) {
            double worst = 0, worstFundamental = 0;
            int points = 0;
            for (const SweepHarmonicRow& row : r.harmonics) {
                // A harmonic at or above half the rate cannot be captured, so the row must say it
                // has none. At 48000 Hz, H3 is absent from 8000 Hz upwards.
                if (k * row.hz >= 0.5 * c.rate) {
                    EXPECT_FALSE(row.has(k)) << row.hz;
                }
                // The upper limit is divided by k because the harmonic itself, not the
                // fundamental, has to stay inside the sweep: for H3 at 48000 Hz, 7200 Hz.
                if (row.hz < c.fromHz || row.hz > 0.9 * plan.stopHz / k) continue;
                ASSERT_TRUE(row.has(k)) << row.hz;
                worst = std::max(worst, std::fabs(row.harmonicDb[static_cast<size_t>(k - 2)] - exact[k - 2]));
                worstFundamental =
                    std::max(worstFundamental, std::fabs(row.fundamentalDb - 20 * std::log10(fundamental)));
                ++points;
            }
            EXPECT_GT(points, 500);
            EXPECT_LT(worst, 0.1) << "H" << k << " at " << c.rate << " Hz, " << c.length;
            EXPECT_LT(worstFundamental, 0.02) << c.rate << " Hz, " << c.length;
        }
    }
}

TEST(ExponentialSweep, FractionalDelayIsFoundToAHundredthOfASample) {
    constexpr int32_t kHalf = 32;
    struct Case {
        int32_t rate;
        double fraction;
    } cases[] = {{48000, 0.37}, {96000, 0.37}, {192000, 0.37}, {48000, 0.5}, {96000, 0.05}};
    for (const Case& c : cases) {
        // A Blackman-windowed sinc centred on kHalf + fraction.
        const double d = kHalf + c.fraction;
        // The window spans 32 samples either side of the centre. A centre of up to 33 therefore
        // needs indices 0 to 65, which is 66 taps.
        std::vector<double> taps(2 * kHalf + 2);
        for (size_t n = 0; n < taps.size(); ++n) {
            const double t = static_cast<double>(n) - d;
            // Outside its span the Blackman formula rises again instead of staying at zero, so
            // those taps keep their initial 0.
            if (std::fabs(t) >= kHalf) continue;
            const double sinc = t == 0 ? 1 : std::sin(kPi * t) / (kPi * t);
            taps[n] = sinc * (0.42 + 0.5 * std::cos(kPi * t / kHalf) + 0.08 * std::cos(2 * kPi * t / kHalf));
        }
        const SweepPlan plan = defaultPlan(c.rate);
        SweepAnalysisSettings settings;
        settings.removeDelay = true;
        const SweepResult r = analyse(plan, loop(plan, fir(taps, kLoopDelay)), settings);
        // The sinc's centre adds to the loop's delay: 1536 + 32.37 = 1568.37 samples in the first
        // case.
        const double exact = static_cast<double>(kLoopDelay) + d;
        EXPECT_NEAR(r.delaySamples, exact, 0.01) << c.rate << " Hz, " << c.fraction;
        EXPECT_EQ(r.removedDelaySamples, r.delaySamples);
        // With the delay removed the phase should be flat at zero. This is stricter than the check
        // on the delay: at 0.8 of half the rate one sample is 144 degrees, so 0.1 degree allows an
        // error of only about 0.0007 sample.
        double worst = 0;
        for (const ResponseRow& row : r.response)
            if (row.hz >= 2 * plan.startHz && row.hz <= 0.8 * plan.stopHz)
                worst = std::max(worst, std::fabs(row.degrees));
        EXPECT_LT(worst, 0.1) << c.rate << " Hz, " << c.fraction;
    }
}

// White noise on the capture: the impulse response's floor follows it, and
// averaging four sweeps lowers it by 10 log10 4 = 6.0 dB.
TEST(ExponentialSweep, NoiseFloorFollowsTheNoiseAndFallsWithAveraging) {
    const SweepPlan plan = defaultPlan(48000);
    const std::vector<float> clean = loop(plan, fir({0.5}, kLoopDelay));
    SweepDeconvolver deconvolver(plan, sweepSamples(plan));
    // Every call seeds the noise alike, so a run at ten times the rms adds the same noise scaled
    // by ten, and the 20 dB step does not depend on chance. The generator lives outside the loop
    // over passes: reseeding it for each pass would repeat the noise, and averaging would not
    // lower it.
    auto floorOf = [&](double rms, int32_t passes) {
        SweepAverage average(plan.captureLength());
        std::mt19937 generator(7);
        std::normal_distribution<double> noise(0, rms);
        for (int32_t p = 0; p < passes; ++p) {
            std::vector<float> pass = clean;
            for (float& v : pass) v = static_cast<float>(v + noise(generator));
            EXPECT_TRUE(average.add(pass));
        }
        EXPECT_EQ(average.passes(), passes);
        SweepResponses responses;
        deconvolver.deconvolve(average.mean(), responses);
        SweepResult r;
        EXPECT_TRUE(analyseSweep(plan, responses, {}, r).ok());
        return r.noiseFloorDb;
    };
    const double quiet = floorOf(1e-3, 1), loud = floorOf(1e-2, 1), averaged = floorOf(1e-2, 4);
    EXPECT_NEAR(loud - quiet, 20, 0.5);
    EXPECT_NEAR(loud - averaged, 10 * std::log10(4.0), 0.5);
    EXPECT_LT(floorOf(0, 1), -100);
    // A pass whose length differs from the average's is refused.
    EXPECT_FALSE(SweepAverage(10).add(std::vector<float>(9)));
}

TEST(ExponentialSweep, MemoryOfASweepIsBounded) {
    const SweepPlan plan = defaultPlan(48000);
    EXPECT_TRUE(sweepMemoryFits(plan).ok());
    // The sweep, a pass and their average, the inverse, two transforms and two responses.
    EXPECT_GT(sweepMemoryBytes(plan), 36 * plan.captureLength());
    EXPECT_TRUE(sweepMemoryFits(defaultPlan(48000, {.lengthSamples = int64_t{1} << 22})).ok());
    SweepPlan refused = plan;
    const std::string message = planSweep({.lengthSamples = int64_t{1} << 24}, 192000, refused).message();
    // The plan is refused for its memory, and like any refused plan it must leave the caller's
    // length alone.
    EXPECT_EQ(refused.length, plan.length);
    const std::string head = "sweep: 16725202 samples and their tail need ",
                      tail = " MiB, more than the 512 MiB a sweep may hold";
    // ASSERT rather than EXPECT, since the substr and stoll calls below rely on this layout. The
    // next check leaves at least one character between head and tail.
    ASSERT_EQ(message.substr(0, head.size()), head);
    ASSERT_GT(message.size(), head.size() + tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    // stoll reads the digits after the head and stops at the space before MiB.
    EXPECT_GT(std::stoll(message.substr(head.size())), 512);
}

TEST(ExponentialSweep, EveryBinOfTheGateAndBadAnalysisSettings) {
    const SweepPlan plan = defaultPlan(48000);
    const std::vector<float> capture = loop(plan, fir({0.5}, kLoopDelay));
    // At 48000 Hz the bins inside 20 to 21600 Hz run from 4 (23.4 Hz) to 3686 (21598 Hz), which
    // makes the 3683 rows expected below.
    const SweepResult r = analyse(plan, capture, {.everyBin = true, .lowHz = 20, .highHz = 21600});
    // The 110 ms gate is 5281 samples, padded to 8192: bins 5.86 Hz apart.
    ASSERT_EQ(r.response.size(), 3683u);
    EXPECT_NEAR(r.response[1].hz - r.response[0].hz, 48000.0 / 8192, 1e-9);
    EXPECT_GE(r.response.front().hz, 20);
    EXPECT_LE(r.response.back().hz, 21600);
    for (const ResponseRow& row : r.response) {
        // The exact response of a gain of 0.5 and a pure delay, written out directly: a constant
        // level and a phase falling in proportion to frequency.
        const std::complex<double> h = 0.5 * std::polar(1.0, -2 * kPi * row.hz * kLoopDelay / 48000);
        ASSERT_NEAR(row.db, 20 * std::log10(0.5), 1e-3) << row.hz;
        ASSERT_NEAR(wrapDegrees(row.degrees - std::arg(h) * 180 / kPi), 0, 1e-2) << row.hz;
    }

    SweepAverage average(plan.captureLength());
    ASSERT_TRUE(average.add(capture));
    SweepDeconvolver deconvolver(plan, sweepSamples(plan));
    SweepResponses responses;
    deconvolver.deconvolve(average.mean(), responses);
    // The responses are deconvolved once and serve every case, since only the analysis settings
    // change. In the last case the gate of over 480000 samples is padded to 524288, and bins 110
    // (just above 10 Hz) to 262144 (half the rate) make 262035 points.
    struct Case {
        SweepAnalysisSettings settings;
        const char* message;
    } cases[] = {
        {{.gateAfterMs = 0}, "sweep: the gate must be 0 to 10000 ms before the peak and above 0 to 10000 ms after it"},
        {{.gateBeforeMs = NAN},
         "sweep: the gate must be 0 to 10000 ms before the peak and above 0 to 10000 ms after it"},
        {{.points = 1}, "sweep: the points must be 2 to 100000"},
        {{.lowHz = 500, .highHz = 400},
         "sweep: the response's frequencies must rise from above 0 to at most half the rate"},
        {{.highestHarmonic = 10}, "sweep: the highest harmonic must be 1 to 9"},
        {{.gateAfterMs = 10000, .everyBin = true},
         "sweep: every bin gives 262035 points, more than 100000; ask for log-spaced points or a shorter gate"},
    };
    for (const Case& c : cases) {
        SweepResult result;
        // The rate of -1 is a marker no real analysis would give. Finding it unchanged shows that
        // refused settings left the result's rate unwritten.
        result.rate = -1;
        EXPECT_EQ(analyseSweep(plan, responses, c.settings, result).message(), c.message);
        EXPECT_EQ(result.rate, -1);
    }
}

}  // namespace
}  // namespace scopelab
