// The exponential sweep measured through scopelab-render: a sweep row on
// the loopback through devices the network makes, held to their exact
// responses (the loop delay of one block included) and to the precise
// stepped sine's figures at its points; the outputs a sweep measurement
// writes; and a sweep that cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/frd_file.h"
#include "filters/fir_design.h"
#include "measure/response_curve.h"
#include "tests/support/biquad_response.h"
#include "tests/support/filter_chain_loop.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"
#include "tests/tools/measured_band.h"

namespace scopelab {
namespace {

using testing::kPi;
using testing::slurp;
using testing::TempDir;

constexpr int32_t kBlock = 512;  // the loopback delays by one block

// The sweep's script, the device's rows between the sweep and the output.
std::string sweepScript(const std::string& device) { return "Sweep=expsweep(Lch,0)\n" + device + "\n"; }

// Example 1's precise stepped sine with the same device on its in-phase tone.
std::string steppedScript(const std::string& device) {
    std::string script = testing::bandScript(50, 0.160);
    std::string line = device;
    line.replace(line.find("Sweep"), 5, "Lo_I");
    script.replace(script.find("Lch=fir1(Lo_I,1)"), 16, line);
    return script;
}

// The equaliser's response with its bands at `percent`, from the taps the
// cycle designs.
std::complex<double> equaliserAt(const std::array<float, 9>& percent, int32_t rate, double hz) {
    static FirDesigner designer;
    float gains[10] = {};
    for (int i = 0; i < 9; ++i) gains[i + 1] = static_cast<float>(static_cast<double>(percent[i]) * 0.01);
    std::vector<float> taps(kBlock);
    designer.design(gains, rate, kBlock, taps.data());
    std::complex<double> h = 0;
    for (int32_t c = 0; c < kBlock; ++c) h += static_cast<double>(taps[c]) * std::polar(1.0, -2 * kPi * hz * c / rate);
    return h;
}

std::string bandsSet(const std::array<float, 9>& percent) {
    std::string set;
    for (int i = 0; i < 9; ++i) set += " --set eq" + std::to_string(i + 1) + "=" + std::to_string(static_cast<int>(percent[i]));
    return set;
}

struct Device {
    const char* name;
    std::string rows;  // from Sweep to Lch
    std::array<float, 9> bands;
    std::function<std::complex<double>(int32_t rate, double hz)> exact;  // without the loop delay
};

const std::array<float, 9> kFlat{100, 100, 100, 100, 100, 100, 100, 100, 100};
const std::array<float, 9> kBand{100, 100, 100, 100, 10, 100, 100, 100, 100};
const std::array<float, 9> kTilt{20, 40, 60, 80, 100, 120, 140, 160, 180};

const Device kDevices[] = {
    {"gain 0.5", "Lch=gain(Sweep,0.5)", kFlat, [](int32_t, double) { return std::complex<double>(0.5); }},
    {"band 5 at 10 %", "Lch=fir1(Sweep,1)", kBand, [](int32_t rate, double hz) { return equaliserAt(kBand, rate, hz); }},
    {"the equaliser tilted 20 % to 180 %", "Lch=fir1(Sweep,1)", kTilt,
     [](int32_t rate, double hz) { return equaliserAt(kTilt, rate, hz); }},
};

struct Worst {
    double db = 0, degrees = 0;
    int points = 0;
    void add(double db1, double deg1, double db2, double deg2) {
        db = std::max(db, std::fabs(db1 - db2));
        degrees = std::max(degrees, std::fabs(wrapDegrees(deg1 - deg2)));
        ++points;
    }
};

ResponseCurve readCurve(const std::string& path) {
    const Result<ResponseCurve> read = readFrdFile(path);
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? *read : ResponseCurve{};
}

// `curve` at `hz`, linear in log frequency between the points either side
// (the phase the shorter way round); never snapped to a point nearby, which
// at these phase slopes would move it by more than the bound.
ResponseRow between(const ResponseCurve& curve, double hz) {
    const auto above = std::lower_bound(curve.begin(), curve.end(), hz,
                                        [](const ResponseRow& r, double f) { return r.hz < f; });
    EXPECT_TRUE(above != curve.begin() && above != curve.end()) << hz;
    if (above == curve.begin() || above == curve.end()) return {};
    const ResponseRow& a = *(above - 1);
    const ResponseRow& b = *above;
    const double t = std::log(hz / a.hz) / std::log(b.hz / a.hz);
    return {hz, a.db + t * (b.db - a.db), a.degrees + t * wrapDegrees(b.degrees - a.degrees)};
}

TEST(RenderImpulse, LoopbackResponsesMatchTheExactOnesAndThePreciseSteppedSine) {
    for (int32_t rate : {48000, 96000, 192000}) {
        for (const Device& device : kDevices) {
            SCOPED_TRACE(std::string(device.name) + " at " + std::to_string(rate) + " Hz");
            TempDir dir;
            std::ofstream(dir.file("sweep.txt")) << sweepScript(device.rows);
            std::ofstream(dir.file("stepped.txt")) << steppedScript(device.rows);
            const std::string common = " --loopback --rate " + std::to_string(rate) + bandsSet(device.bands);
            // Every log-spaced point the FRD reader takes: the sweep's curve is
            // then read between its points at the stepped sine's frequencies.
            const testing::RenderRun sweep =
                testing::render(dir, "--script " + dir.file("sweep.txt") + common +
                                         " --sweeps 1 --frd-points 100000 --response-frd " + dir.file("sweep.frd"));
            ASSERT_EQ(sweep.status, 0) << sweep.err;
            const testing::RenderRun stepped = testing::render(
                dir, "--script " + dir.file("stepped.txt") + common + " --sweeps 1 --response-frd " + dir.file("stepped.frd"));
            ASSERT_EQ(stepped.status, 0) << stepped.err;
            auto exact = [&](double hz) {
                return device.exact(rate, hz) * std::polar(1.0, -2 * kPi * hz * kBlock / rate);
            };
            auto exactRow = [&](double hz) {
                const std::complex<double> h = exact(hz);
                return ResponseRow{hz, 20 * std::log10(std::abs(h)), std::arg(h) * 180 / kPi};
            };
            const ResponseCurve swept = readCurve(dir.file("sweep.frd"));
            Worst againstExact, againstStepped, steppedExact;
            for (const ResponseRow& r : swept) {
                if (r.hz < 20 || r.hz > 0.45 * rate) continue;
                const ResponseRow e = exactRow(r.hz);
                againstExact.add(r.db, r.degrees, e.db, e.degrees);
            }
            for (const ResponseRow& p : readCurve(dir.file("stepped.frd"))) {
                if (p.hz < 20 || p.hz > 0.45 * rate) continue;
                const ResponseRow s = between(swept, p.hz);
                againstStepped.add(s.db, s.degrees, p.db, p.degrees);
                const ResponseRow e = exactRow(p.hz);
                steppedExact.add(p.db, p.degrees, e.db, e.degrees);

            }
            EXPECT_GT(againstExact.points, 85000);
            EXPECT_LT(againstExact.db, 1e-3);
            EXPECT_LT(againstExact.degrees, 1e-2);
            EXPECT_GT(againstStepped.points, 40);
            EXPECT_LT(againstStepped.db, 1e-3);
            EXPECT_LT(againstStepped.degrees, 1e-2);
            EXPECT_LT(steppedExact.db, 1e-3);
            EXPECT_LT(steppedExact.degrees, 1e-2);
            // The figures of the accuracy table in docs/measurement.md.
            std::printf("%s at %d Hz: %.2g dB, %.2g deg against the exact response; %.2g dB, %.2g deg against the "
                        "stepped sine\n",
                        device.name, rate, againstExact.db, againstExact.degrees, againstStepped.db,
                        againstStepped.degrees);
        }
    }
}

TEST(RenderImpulse, EveryOutputStatesTheDelayAndTheNoiseFloor) {
    TempDir dir;
    const testing::RenderRun r = testing::render(
        dir, "--script " SCOPELAB_SOURCE_DIR "/examples/5-impulse-response.txt --loopback --rate 48000 --sweeps 1"
             " --response-frd " + dir.file("cable.frd") + " --distortion " + dir.file("cable.txt") +
             " --impulse-wav " + dir.file("cable.wav") + " --views-json " + dir.file("views.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string delay = "delay 512.000 samples (10.6667 ms) from the impulse response's peak, kept in the phase";
    const std::regex floor("impulse response's noise floor -[0-9.]+ dB re its peak");
    EXPECT_NE(r.out.find("1 complete sweep measurement"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("261516 samples (5.448 s), 10 Hz to 24000 Hz"), std::string::npos) << r.out;
    for (const std::string& text : {r.out, slurp(dir.file("cable.frd")), slurp(dir.file("cable.txt")),
                                    slurp(dir.file("cable.wav"))}) {
        EXPECT_NE(text.find(delay), std::string::npos) << text.substr(0, 2000);
        EXPECT_TRUE(std::regex_search(text, floor)) << text.substr(0, 2000);
    }
    // The cable: flat, its phase the loop delay's.
    const ResponseCurve cable = readCurve(dir.file("cable.frd"));
    EXPECT_EQ(cable.size(), 1000u);
    for (const ResponseRow& row : cable) {
        if (row.hz < 20 || row.hz > 0.45 * 48000) continue;
        EXPECT_NEAR(row.db, 0, 1e-3) << row.hz;
        EXPECT_NEAR(wrapDegrees(row.degrees + 360 * row.hz * kBlock / 48000), 0, 1e-2) << row.hz;
    }
    // The distortion file's columns, THD+N and the noise not measured.
    const std::string distortion = slurp(dir.file("cable.txt"));
    const std::regex row("\n[0-9.]+ -?[0-9.]+( -?[0-9.]+| n/a){4} [0-9.e+-]+ n/a n/a( -?[0-9.]+| n/a){4}\n");
    EXPECT_TRUE(std::regex_search(distortion, row)) << distortion.substr(0, 3000);
    // The impulse response: mono float at the rate, its peak after the loop delay.
    testing::StereoSignal impulse;
    ASSERT_TRUE(testing::readSound(dir.file("cable.wav"), impulse));
    EXPECT_EQ(impulse.rate, 48000);
    ASSERT_GT(impulse.left.size(), 1000u);
    const auto peak = std::max_element(impulse.left.begin(), impulse.left.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - impulse.left.begin(), kBlock);
    // Band-limited by the fade-out near half the rate, so a little below 1.
    EXPECT_GT(*peak, 0.95f);
    // The views JSON holds the same measurement.
    const nlohmann::json views = nlohmann::json::parse(slurp(dir.file("views.json")));
    ASSERT_TRUE(views.contains("sweep")) << views.dump();
    EXPECT_NEAR(views["sweep"]["delay_samples"].get<double>(), 512.0, 1e-3);
    EXPECT_EQ(views["sweep"]["points"].size(), 1000u);
    EXPECT_EQ(views["sweep"]["passes"], nlohmann::json::array({1}));
}

TEST(RenderImpulse, TheSweepsOptionsAndTheirLimits) {
    struct Case {
        const char* name;
        std::string script;  // the rows after the sweep's
        std::string args;
        int status;
        std::string said;  // in the standard output (status 0) or error
        std::string frd;   // in the FRD file (status 0)
        const char* length = "0";  // the sweep row's
    };
    const Case cases[] = {
        {"the delay removed is named", "Lch=gain(Sweep,1)", "--delay-removed", 0, "",
         "removed from the phase: 512.000 samples (10.6667 ms)"},
        {"every bin within the reader's limit", "Lch=gain(Sweep,1)", "--frd-points all", 0, "",
         "(every bin of the gate's transform)"},
        {"every bin beyond the reader's limit is refused", "Lch=gain(Sweep,1)", "--frd-points all --gate 10,5000", 2,
         "sweep: every bin", ""},
        {"points outside 2 to 100000", "Lch=gain(Sweep,1)", "--frd-points 1", 2,
         "--frd-points 1: give 2 to 100000 points, or all", ""},
        {"a level above full scale", "Lch=gain(Sweep,1)", "--sweep-level 3", 2, "--sweep-level 3: give -120 to 0 dBFS",
         ""},
        {"two passes averaged, a shorter sweep", "Lch=gain(Sweep,1)",
         "--sweep-average 2 --sweep-start 20 --sweep-stop 20000 --sweep-level -6 --sweep-tail 200", 0,
         "1 complete sweep measurement", "20 Hz to 20000 Hz, L = 0.8 s, level -6.00 dBFS"},
        {"calibrated on the first measurement", "Lch=gain(Sweep,0.5)", "--at-sweep 1:cal --sweeps 2", 0,
         "calibration on: divided by the response of sweep 1 (the reference)", "\n20.005064 0.000000 0.000000\n"},
        {"a sweep over the memory bound measures nothing", "Lch=gain(Sweep,1)", "", 2,
         "more than the 512 MiB a sweep may hold", "", "8388608"},
        {"and --sweeps says what it counts", "Lch=gain(Sweep,1)", "", 2, "row whose sweep can be made)",
         "", "8388608"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::ofstream(dir.file("s.txt")) << "Sweep=expsweep(Lch," << c.length << ")\n"
                                         << c.script << "\n";
        const testing::RenderRun r = testing::render(dir, "--script " + dir.file("s.txt") +
                                                              " --loopback --rate 48000 " +
                                                              (c.args.find("--sweeps") == std::string::npos ? "--sweeps 1 " : "") + c.args +
                                                              " --response-frd " + dir.file("s.frd"));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_NE(slurp(dir.file("s.frd")).find(c.frd), std::string::npos) << slurp(dir.file("s.frd")).substr(0, 1500);
        } else {
            EXPECT_EQ(slurp(dir.file("s.frd")), "");
        }
    }
}

// The distortion file's rows: frequency, then H2 and H3 in dB (NaN for "n/a").
struct HarmonicRow {
    double hz = 0, h2 = 0, h3 = 0;
};
std::vector<HarmonicRow> harmonicRows(const std::string& text) {
    std::vector<HarmonicRow> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '*') continue;
        std::istringstream fields(line);
        std::string hz, fundamental, h2, h3;
        fields >> hz >> fundamental >> h2 >> h3;
        auto value = [](const std::string& v) { return v == "n/a" ? NAN : std::stod(v); };
        rows.push_back({std::stod(hz), value(h2), value(h3)});
    }
    return rows;
}

TEST(RenderImpulse, HarmonicsOfANetworkMadePolynomialMatchTheAnalyticValuesAndTheSteppedSine) {
    // y = x + a x^2 + b x^3, made by the network from the sweep or the tone
    // (example 1's BB_I and BB_Q serve before the filters write them).
    constexpr double a = 0.02, b = 0.004;
    const std::string swept =
        "Sweep=expsweep(Lch,0)\nSq=mul(Sweep,Sweep)\nCu=mul(Sq,Sweep)\nSq=gain(Sq,0.02)\nCu=gain(Cu,0.004)\n"
        "Sq=add(Sq,Cu)\nLch=add(Sweep,Sq)\n";
    std::string stepped = testing::bandScript(50, 0.160);
    stepped.replace(stepped.find("Lch=fir1(Lo_I,1)"), 16,
                    "BB_I=mul(Lo_I,Lo_I)\nBB_Q=mul(BB_I,Lo_I)\nBB_I=gain(BB_I,0.02)\nBB_Q=gain(BB_Q,0.004)\n"
                    "BB_I=add(BB_I,BB_Q)\nLch=add(Lo_I,BB_I)");
    // A sine of amplitude 1 gives a fundamental of 1 + 3/4 b, H2 of a / 2 and H3 of b / 4.
    const double fundamental = 1 + 0.75 * b;
    const double exact2 = 20 * std::log10(0.5 * a / fundamental), exact3 = 20 * std::log10(0.25 * b / fundamental);
    for (int32_t rate : {48000, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TempDir dir;
        std::ofstream(dir.file("sweep.txt")) << swept;
        std::ofstream(dir.file("stepped.txt")) << stepped;
        const std::string common = " --loopback --rate " + std::to_string(rate) + " --sweeps 1 --distortion ";
        ASSERT_EQ(testing::render(dir, "--script " + dir.file("sweep.txt") + common + dir.file("sweep.txt.d")).status, 0);
        // The constant the square adds keeps the stepped sine's lowest points
        // (below 20 Hz) from settling: they are flagged, left out of the file,
        // and the run says so with status 4.
        const testing::RenderRun st =
            testing::render(dir, "--script " + dir.file("stepped.txt") + common + dir.file("stepped.txt.d"));
        ASSERT_TRUE(st.status == 0 || st.status == 4) << st.err;
        const std::vector<HarmonicRow> sweep = harmonicRows(slurp(dir.file("sweep.txt.d")));
        const std::vector<HarmonicRow> step = harmonicRows(slurp(dir.file("stepped.txt.d")));
        double worst2 = 0, worst3 = 0, apart2 = 0, apart3 = 0;
        int points2 = 0, points3 = 0, compared = 0;
        for (const HarmonicRow& r : sweep) {
            if (r.hz < 20) continue;
            // Above a sixth of the rate the cube's third harmonic lies above
            // half the rate, and its alias, which a device before a converter
            // would not have, falls partly into H2's gate.
            if (r.hz <= rate / 6.0) {
                worst2 = std::max(worst2, std::fabs(r.h2 - exact2));
                ++points2;
            }
            if (r.hz <= 0.9 * 0.5 * rate / 3) {
                worst3 = std::max(worst3, std::fabs(r.h3 - exact3));
                ++points3;
            }
        }
        for (const HarmonicRow& p : step) {
            if (p.hz < 20 || p.hz > 0.9 * 0.5 * rate / 3) continue;
            const auto above = std::lower_bound(sweep.begin(), sweep.end(), p.hz,
                                                [](const HarmonicRow& r, double f) { return r.hz < f; });
            ASSERT_TRUE(above != sweep.begin() && above != sweep.end()) << p.hz;
            const HarmonicRow& lo = *(above - 1);
            const double t = std::log(p.hz / lo.hz) / std::log(above->hz / lo.hz);
            apart2 = std::max(apart2, std::fabs(lo.h2 + t * (above->h2 - lo.h2) - p.h2));
            apart3 = std::max(apart3, std::fabs(lo.h3 + t * (above->h3 - lo.h3) - p.h3));
            ++compared;
        }
        EXPECT_GT(points2, 500);
        EXPECT_GT(points3, 500);
        EXPECT_GT(compared, 30);
        EXPECT_LT(worst2, 0.1);
        EXPECT_LT(worst3, 0.1);
        EXPECT_LT(apart2, 0.1);
        EXPECT_LT(apart3, 0.1);
    }
}

// Example 5 live through the private PipeWire stack, stopped for 0.3 s
// (SIGSTOP, then SIGCONT) in the middle of the first pass of the sweep
// (5.95 s of sweep and tail at 48000 Hz, begun as the cards start): every
// callback stalls at once, and the server's periods run on without it.
testing::RenderRun stalledSweep(const TempDir& dir, int retake) {
    const std::string run = "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device "
                            "\"ALSA: pipewire\" --rate 48000 --script " SCOPELAB_SOURCE_DIR
                            "/examples/5-impulse-response.txt --sweeps 1 --retake " +
                            std::to_string(retake) + " --delay-removed --response-frd r.frd";
    return testing::shell(dir, run + " & p=$!; sleep 3; kill -STOP $p; sleep 0.3; kill -CONT $p; wait $p");
}

TEST(RenderLivePipeWire, AStallMidSweepMeasurementIsRetakenOrEndsWithStatusFour) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    {
        TempDir dir;
        const testing::RenderRun r = stalledSweep(dir, 1);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        std::printf("--retake 1:\n%s", r.out.c_str());
        EXPECT_NE(r.out.find("sweep 1 was discarded: a dropout came during it; it is taken again (retake 1 of 1)"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("1 complete sweep measurement, 1 sweep discarded for a dropout"), std::string::npos) << r.out;
        const std::string frd = slurp(dir.file("r.frd"));
        EXPECT_NE(frd.find("; sweep 2 (sweeps are numbered"), std::string::npos) << frd.substr(0, 1500);
        // The cable, its delay removed: 0 dB and 0 degrees within the offline bounds.
        const ResponseCurve cable = readCurve(dir.file("r.frd"));
        ASSERT_EQ(cable.size(), 1000u);
        Worst worst;
        for (const ResponseRow& row : cable) {
            if (row.hz >= 20 && row.hz <= 0.45 * 48000) worst.add(row.db, row.degrees, 0, 0);
        }
        EXPECT_LT(worst.db, 1e-3);
        EXPECT_LT(worst.degrees, 1e-2);
    }
    {
        TempDir dir;
        const testing::RenderRun r = stalledSweep(dir, 0);
        EXPECT_EQ(r.status, 4) << r.err << r.out;
        std::printf("--retake 0:\n%s%s", r.out.c_str(), r.err.c_str());
        EXPECT_NE(r.err.find("sweep 1 was discarded (a dropout came during it) and not taken again (--retake 0): 1 "
                             "measurement with every point missing"),
                  std::string::npos)
            << r.err;
    }
}

// A device nobody here wrote: PipeWire's own filter-chain high-pass biquad at
// 100 Hz in the private stack's loop, measured live by example 5. The first
// measurement is the path without it (the biquad at 0 Hz, the identity) and
// becomes the reference (--at-sweep 1:cal); the test switches the biquad in
// when the waveform export the same step starts appears, during the second;
// the third is the device's, written divided by the reference.
TEST(RenderLivePipeWire, ASweepThroughAFilterChainBiquadCalibratedOnThePathWithoutIt) {
    const testing::BiquadDevice highpass{"bq_highpass", 100, 0, 0};
    constexpr int32_t kRate = 48000;
    testing::FilterChainLoop loop(highpass, kRate);
    ASSERT_TRUE(loop.ready()) << loop.failure();
    TempDir dir;
    std::filesystem::create_directories(dir.file("home/Documents"));
    const std::string signal = dir.file("home/Documents/waveform.csv");
    testing::RenderRun r;
    std::atomic<bool> done{false};
    std::thread run([&] {
        r = testing::shell(dir, "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" "
                                "--output-device \"ALSA: pipewire\" --rate 48000 --home home --script " SCOPELAB_SOURCE_DIR
                                "/examples/5-impulse-response.txt --at-sweep 1:cal --at-sweep 1:saveoscillosw=1 "
                                "--sweeps 3 --seconds 120 --response-frd device.frd");
        done.store(true);
    });
    while (!done.load() && !std::filesystem::exists(signal)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool engaged = !done.load() && loop.engage();
    run.join();
    ASSERT_TRUE(engaged) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string frd = slurp(dir.file("device.frd"));
    EXPECT_NE(frd.find("calibration on: divided by the response of sweep 1 (the reference), its delay included"),
              std::string::npos)
        << frd.substr(0, 1500);
    const testing::Biquad exact = testing::pipewireHighpass(highpass.hz, highpass.q, kRate);
    Worst worst;
    for (const ResponseRow& row : readCurve(dir.file("device.frd"))) {
        if (row.hz < 20 || row.hz > 0.5 * 0.5 * kRate) continue;
        const std::complex<double> h = testing::responseAt(exact, row.hz, kRate);
        worst.add(row.db, row.degrees, testing::decibels(h), testing::degrees(h));
    }
    std::printf("%s\nthe biquad from 20 Hz to %d Hz: %.2g dB, %.2g deg at worst over %d points\n", r.out.c_str(),
                kRate / 4, worst.db, worst.degrees, worst.points);
    EXPECT_GT(worst.points, 800);
    EXPECT_LT(worst.db, 1e-2);
    EXPECT_LT(worst.degrees, 0.1);
}

}  // namespace
}  // namespace scopelab
