// The exponential sweep measured through scopelab-render: an expsweep row on
// the loopback through devices the network makes, held to their exact
// responses (the loop delay of one block included) and to the precise
// stepped sine's figures at its points; the outputs a sweep measurement
// writes; and a sweep that cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/frd_file.h"
#include "filters/fir_design.h"
#include "measure/response_curve.h"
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
        }
    }
}

}  // namespace
}  // namespace scopelab
