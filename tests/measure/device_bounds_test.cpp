// Example 1 run live (scopelab-render --live through PipeWire's ALSA plugin)
// on devices that nobody here wrote: PipeWire's own filter-chain biquads in
// the private stack's loop, held to their exact response (tests/support/
// biquad_response.h).
//
// Each run calibrates on the very path it measures, as a user would: the
// device starts as a cable (its biquad at 0 Hz, the identity), Calibrate
// takes the second complete sweep, and the test switches the biquad in
// during the third (it sees the third begin by the response export the run
// asks for in the same step); the fourth is the device's, written as FRD.
// About 45 s a run at example 1's dwell, whatever the rate and block (two
// minutes at 0.5 s a point).
//
// FilterChainLoop.* checks the fixture. EdgeOfTheBand.* and SlowSettling.*
// are the bounds the precise detector is held to on such devices (every
// point either exact or flagged).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/frd_file.h"
#include "measure/response_curve.h"
#include "tests/support/biquad_response.h"
#include "tests/support/filter_chain_loop.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::BiquadDevice;
using testing::FilterChainLoop;
using testing::TempDir;

const BiquadDevice kHighpass{"bq_highpass", 100, 0, 0};  // Butterworth (resonance 0 dB)
// +20 dB at 20 Hz with Q 20: poles of Q 63, a time constant of about a
// second (the pole radius says exactly; printed with each run).
const BiquadDevice kSlowPeak{"bq_peaking", 20, 20, 20};

constexpr int kSteps = 50;

// The tolerance of a reported point. Once the outputs state each point's
// uncertainty, a reported point must also lie within three times it.
constexpr double kDb = 1e-3, kDegrees = 1e-2;

testing::Biquad exactOf(const BiquadDevice& d, int32_t rate) {
    return d.label == "bq_highpass" ? testing::pipewireHighpass(d.hz, d.q, rate)
                                    : testing::pipewirePeaking(d.hz, d.q, d.gainDb, rate);
}

// The time constant of the biquad's poles, in seconds.
double timeConstant(const testing::Biquad& b, int32_t rate) { return -1.0 / (rate * std::log(std::sqrt(b.a2))); }

struct DeviceRun {
    testing::RenderRun run;
    std::string frd;
    bool engaged = false;  // the biquad was switched in during the third sweep
    double engagedHz = -1;
};

// Example 1 (at `dwell` seconds a point, or its own 0.160 when 0),
// calibrated on the cable after the second sweep, the device in from the
// third, the fourth written.
DeviceRun measureThroughTheDevice(FilterChainLoop& loop, const TempDir& dir, int32_t rate, int32_t block,
                                  double dwell) {
    std::filesystem::create_directories(dir.file("home/Documents"));
    std::string script = "--example 1";
    if (dwell > 0) {
        std::string text = testing::slurp(std::string(SCOPELAB_SOURCE_DIR) + "/examples/1-frequency-response.txt");
        const std::string fresp = "fresp(0.160,0)";
        const std::size_t at = text.find(fresp);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) text.replace(at, fresp.size(), "fresp(" + std::to_string(dwell) + ",0)");
        std::ofstream(dir.file("dwell.txt")) << text;
        script = "--script dwell.txt";
    }
    const std::string signal = dir.file("home/Documents/waveform.csv");
    DeviceRun r;
    std::atomic<bool> done{false};
    std::thread run([&] {
        r.run = testing::shell(dir, "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" "
                                    "--output-device \"ALSA: pipewire\" --rate " + std::to_string(rate) +
                                        " --block " + std::to_string(block) +
                                        " --home home " + script + " --at-sweep 2:cal --at-sweep 2:savespeanasw=1"
                                        " --sweeps 4 --seconds 300 --response-frd device.frd");
        done.store(true);
    });
    while (!done.load() && !std::filesystem::exists(signal)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done.load()) {
        r.engaged = loop.engage();
        r.engagedHz = loop.frequency();
    }
    run.join();
    r.frd = testing::slurp(dir.file("device.frd"));
    return r;
}

// The FRD's rows against the exact response, point by point of the sweep.
struct PointResult {
    int index = 0;
    double hz = 0, exactDb = 0, exactDegrees = 0;
    bool reported = false;
    double db = 0, degrees = 0;  // the FRD's, when reported
    double errorDb() const { return std::fabs(db - exactDb); }
    double errorDegrees() const { return std::fabs(wrapDegrees(degrees - exactDegrees)); }
};

std::vector<PointResult> compare(const std::string& frd, const testing::Biquad& exact, int32_t rate) {
    const Result<ResponseCurve> read = parseFrd(frd);
    EXPECT_TRUE(read.ok()) << read.message();
    const ResponseCurve curve = read.ok() ? *read : ResponseCurve{};
    std::vector<PointResult> points;
    const std::vector<double> sweep = testing::sweepFrequencies(rate, kSteps);
    for (std::size_t k = 0; k < sweep.size(); ++k) {
        PointResult p;
        p.index = static_cast<int>(k);
        p.hz = sweep[k];
        const std::complex<double> h = testing::responseAt(exact, p.hz, rate);
        p.exactDb = testing::decibels(h);
        p.exactDegrees = testing::degrees(h);
        for (const ResponseRow& row : curve) {
            if (std::fabs(row.hz / p.hz - 1) < 1e-5) {
                p.reported = true;
                p.db = row.db;
                p.degrees = row.degrees;
            }
        }
        points.push_back(p);
    }
    // Every row is one of the sweep's points.
    for (const ResponseRow& row : curve) {
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const PointResult& p) {
            return std::fabs(row.hz / p.hz - 1) < 1e-5;
        })) << row.hz << " Hz is no point of the sweep";
    }
    return points;
}

// The number of points the FRD's comment says it flagged and left out.
int flaggedCount(const std::string& frd) {
    std::smatch m;
    if (!std::regex_search(frd, m, std::regex(R"(\n\*[^\n]*flagged, not written: (\d+) point)"))) return 0;
    return std::stoi(m[1]);
}

std::string summaryOf(const std::string& name, int32_t rate, int32_t block, const std::vector<PointResult>& points) {
    char line[200];
    std::string text;
    int reported = 0;
    double worstDb = 0, worstDegrees = 0;
    for (const PointResult& p : points) {
        if (!p.reported) continue;
        ++reported;
        worstDb = std::max(worstDb, p.errorDb());
        worstDegrees = std::max(worstDegrees, p.errorDegrees());
    }
    std::snprintf(line, sizeof line, "%s at %d/%d: %d of %zu points reported, worst %.3g dB / %.3g deg\n", name.c_str(),
                  rate, block, reported, points.size(), worstDb, worstDegrees);
    text += line;
    text += "   k         Hz   exact dB  exact deg     FRD dB    FRD deg   error dB  error deg\n";
    for (const PointResult& p : points) {
        if (p.reported) {
            std::snprintf(line, sizeof line, "  %2d %10.3f %10.4f %10.4f %10.4f %10.4f %10.2e %10.2e\n", p.index, p.hz,
                          p.exactDb, p.exactDegrees, p.db, p.degrees, p.errorDb(), p.errorDegrees());
        } else {
            std::snprintf(line, sizeof line, "  %2d %10.3f %10.4f %10.4f    flagged\n", p.index, p.hz, p.exactDb,
                          p.exactDegrees);
        }
        text += line;
    }
    return text;
}

// A rate and block, and the dwell of a point when example 1's 0.160 s is
// too short for the path: the loop through PipeWire's ALSA plugin takes 107
// to 231 ms at 48000/1024, 48000/2048 and 96000/2048, which leaves no
// settled window at all (every point flagged, nothing written).
struct Case {
    int32_t rate, block;
    double dwell = 0;
};
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::to_string(info.param.rate) + "_" + std::to_string(info.param.block) +
           (info.param.dwell > 0 ? "_dwell_" + std::to_string(static_cast<int>(info.param.dwell * 1000)) + "ms" : "");
}

// One run of the device at a case's rate and block, checked for what any
// run must show before its points are judged: the device in, the run's
// sweeps done, the reference applied (a dropout after Calibrate keeps it
// from applying; the run's summary then says which).
struct DeviceCase {
    std::vector<PointResult> points;
    std::string frd;
};
DeviceCase runCase(const BiquadDevice& device, const Case& c, const char* name) {
    DeviceCase result;
    FilterChainLoop loop(device, c.rate);
    EXPECT_TRUE(loop.ready()) << loop.failure();
    if (!loop.ready()) return result;
    TempDir dir;
    const DeviceRun r = measureThroughTheDevice(loop, dir, c.rate, c.block, c.dwell);
    const testing::Biquad exact = exactOf(device, c.rate);
    std::printf("%s: %s %g Hz, Q %g, %g dB at %d Hz: b0 %.9g b1 %.9g b2 %.9g a1 %.9g a2 %.9g, time constant %.3f s\n",
                name, device.label.c_str(), device.hz, device.q, device.gainDb, c.rate, exact.b0, exact.b1, exact.b2,
                exact.a1, exact.a2, timeConstant(exact, c.rate));
    std::printf("%s%s", r.run.out.c_str(), r.frd.substr(0, r.frd.find("\n* frequency")).c_str());
    // Exit 4 will say that a response was written with points flagged.
    EXPECT_TRUE(r.run.status == 0 || r.run.status == 4) << r.run.status << "\n" << r.run.err << r.run.out;
    EXPECT_TRUE(r.engaged) << loop.failure();
    EXPECT_FLOAT_EQ(static_cast<float>(r.engagedHz), device.hz);
    EXPECT_NE(r.frd.find("calibration on\n"), std::string::npos) << r.run.out << r.frd;
    if (r.frd.find("calibration on\n") == std::string::npos) return result;
    result.frd = r.frd;
    result.points = compare(r.frd, exact, c.rate);
    std::printf("%s", summaryOf(name, c.rate, c.block, result.points).c_str());
    return result;
}

// Every point reported is exact; every other is flagged and named.
void expectExactOrFlagged(const DeviceCase& d) {
    int missing = 0;
    for (const PointResult& p : d.points) {
        if (!p.reported) {
            ++missing;
            continue;
        }
        EXPECT_LE(p.errorDb(), kDb) << "point " << p.index << " (" << p.hz << " Hz)";
        EXPECT_LE(p.errorDegrees(), kDegrees) << "point " << p.index << " (" << p.hz << " Hz)";
    }
    EXPECT_EQ(flaggedCount(d.frd), missing) << d.frd;
}

struct EdgeOfTheBand : ::testing::TestWithParam<Case> {};

// A 100 Hz high-pass: the 10 Hz point lies 40 dB down, with less than one
// period of it in the window. At every rate and block every point is exact
// (and within three times its stated uncertainty) or flagged; at 48000/512
// and 96000/512, at the default dwell, most of the 50 are reported.
TEST_P(EdgeOfTheBand, HighpassAt100HzCalibratedInTheSameRun) {
    const Case c = GetParam();
    const DeviceCase d = runCase(kHighpass, c, "EdgeOfTheBand");
    ASSERT_EQ(d.points.size(), static_cast<std::size_t>(kSteps));
    expectExactOrFlagged(d);
    const int reported = static_cast<int>(std::count_if(d.points.begin(), d.points.end(),
                                                        [](const PointResult& p) { return p.reported; }));
    // The high-pass's transient fills the first blocks of the low points'
    // windows, which move later past it: at most a few of the lowest are
    // left unsettled (45 to 49 of 50 seen at 48000/512, 45 at 96000/512,
    // alike under load).
    if (c.block == 512 && c.rate <= 96000 && c.dwell == 0) {
        EXPECT_GE(reported, 45);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeOfTheBand,
                         ::testing::Values(Case{48000, 512}, Case{48000, 1024, 0.5}, Case{48000, 2048, 0.5},
                                           Case{96000, 512}, Case{96000, 1024}, Case{96000, 2048, 0.5},
                                           Case{192000, 512}, Case{192000, 1024}, Case{192000, 2048}),
                         caseName);

struct SlowSettling : ::testing::TestWithParam<Case> {};

// A resonance that rings for about a second, far longer than a point's
// dwell: the points it has not settled for are flagged "not settled within
// the dwell", and every point reported is exact.
TEST_P(SlowSettling, PeakingAt20HzRingsLongerThanTheDwell) {
    const DeviceCase d = runCase(kSlowPeak, GetParam(), "SlowSettling");
    ASSERT_EQ(d.points.size(), static_cast<std::size_t>(kSteps));
    expectExactOrFlagged(d);
    EXPECT_NE(d.frd.find("not settled within the dwell"), std::string::npos) << d.frd;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowSettling, ::testing::Values(Case{48000, 512}, Case{96000, 512}), caseName);

// The first sweep after start-up, on a path seven blocks long (the loop
// through the filter-chain with its biquad at 0 Hz, a cable), is the one
// written (--sweeps 1): the windows wait for the tone to come back, so every
// point reads 0 dB, and the linear path shows no harmonic above -120 dB.
TEST(FirstSweep, OnALongPathEveryPointIsPreciseAndTheLinearPathAddsNoHarmonics) {
    constexpr int32_t kRate = 48000;
    FilterChainLoop loop(kHighpass, kRate);
    ASSERT_TRUE(loop.ready()) << loop.failure();
    TempDir dir;
    const testing::RenderRun run = testing::shell(
        dir, "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device \"ALSA: pipewire\""
             " --rate 48000 --block 512 --example 1 --sweeps 1 --seconds 60 --response-frd first.frd"
             " --distortion first.txt");
    ASSERT_TRUE(run.status == 0 || run.status == 4) << run.status << "\n" << run.err << run.out;
    const std::string frd = testing::slurp(dir.file("first.frd"));
    std::printf("%s%s", run.out.c_str(), frd.substr(0, frd.find("\n* frequency")).c_str());
    const std::vector<PointResult> points = compare(frd, testing::Biquad{}, kRate);
    int reported = 0;
    for (const PointResult& p : points) {
        if (!p.reported) continue;
        ++reported;
        // Uncalibrated: 0 dB, with the loop delay's phase.
        EXPECT_LE(p.errorDb(), kDb) << "point " << p.index << " (" << p.hz << " Hz)";
    }
    EXPECT_EQ(reported, kSteps) << frd;
    const std::string table = testing::slurp(dir.file("first.txt"));
    std::istringstream lines(table);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '*') continue;
        std::istringstream values(line);
        std::vector<std::string> v;
        for (std::string x; values >> x;) v.push_back(x);
        ASSERT_GE(v.size(), 13u) << line;
        ++rows;
        // H2 .. H5, then H6 .. H9 after the noise column.
        for (int column : {2, 3, 4, 5, 9, 10, 11, 12}) {
            if (v[static_cast<std::size_t>(column)] == "n/a") continue;
            EXPECT_LT(std::stod(v[static_cast<std::size_t>(column)]), -120.0) << line;
        }
    }
    EXPECT_GE(rows, 30) << table;
}

// The fixture itself: the left loop runs through the device and the right
// one past it, and the running filter takes the frequency it is given.
TEST(FilterChainLoop, TheDeviceSitsInTheLeftLoopAndTakesItsFrequency) {
    FilterChainLoop loop(kHighpass, 96000);
    ASSERT_TRUE(loop.ready()) << loop.failure();
    const std::vector<std::string> links = loop.stack().links();
    auto linked = [&](const std::string& link) { return std::find(links.begin(), links.end(), link) != links.end(); };
    EXPECT_TRUE(linked("test-sink:monitor_FL -> test-device-in:input_FL"));
    EXPECT_TRUE(linked("test-device-out:output_FL -> test-source:input_FL"));
    EXPECT_TRUE(linked("test-sink:monitor_FR -> test-source:input_FR"));
    EXPECT_FALSE(linked("test-sink:monitor_FL -> test-source:input_FL"));
    EXPECT_EQ(loop.frequency(), 0);
    ASSERT_TRUE(loop.engage());
    EXPECT_EQ(loop.frequency(), 100);
    ASSERT_TRUE(loop.bypass());
    EXPECT_EQ(loop.frequency(), 0);
}

}  // namespace
}  // namespace scopelab
