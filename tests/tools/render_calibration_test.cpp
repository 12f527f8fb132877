// scopelab-render --cal-file: a calibration file of the measuring chain
// divided out of the precise outputs on the loopback, the points beyond it
// left as measured and named, the file meant for the input measured, and bad
// files refused with their line and reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/frd_file.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

// The chain in the file: a gain and a tilt, 31 points a decade from 20 Hz to 20 kHz.
constexpr double kGainDb = -6.020599913279624, kTiltDb = 3.0, kTiltDegrees = -12.0;
double tiltDb(double hz) { return kTiltDb * std::log10(hz / 1000); }
double tiltDegrees(double hz) { return kTiltDegrees * std::log10(hz / 1000); }

std::string chainFile() {
    std::string text = "\"Sens Factor =-1.378dB, SERNO: 7023270\"\n* gain and tilt\n";
    for (int i = 0; i <= 93; ++i) {
        const double hz = 20 * std::pow(10.0, i / 31.0);
        char line[96];
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f\n", hz, kGainDb + tiltDb(hz), tiltDegrees(hz));
        text += line;
    }
    return text;
}

// Example 1 with the loop's gain halved: the chain's gain, which the file removes.
std::string halfGainScript(const char* input) {
    std::string script = slurp(SCOPELAB_SOURCE_DIR "/examples/1-frequency-response.txt");
    script.replace(script.find("Lch=gain(Lo_I,1)"), 16, std::string(input) + "=gain(Lo_I,0.5)");
    for (std::size_t at = script.find(",Lch)"); at != std::string::npos; at = script.find(",Lch)", at + 1))
        script.replace(at, 5, "," + std::string(input) + ")");
    return script;
}

std::vector<std::vector<double>> rowsOf(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '*') continue;
        std::istringstream values(line);
        std::vector<double> row;
        for (std::string v; values >> v;) row.push_back(v == "n/a" ? NAN : std::stod(v));
        rows.push_back(row);
    }
    return rows;
}

TEST(RenderCalibrationFile, TheChainsGainAndTiltAreDividedOutOfThePreciseOutputs) {
    TempDir dir;
    std::ofstream(dir.file("half.txt")) << halfGainScript("Lch");
    std::ofstream(dir.file("chain.txt")) << chainFile();
    const std::string run = "--script " + dir.file("half.txt") + " --loopback --rate 48000 --sweeps 1 ";
    const testing::RenderRun plain =
        testing::render(dir, run + "--response-frd " + dir.file("plain.frd") + " --distortion " + dir.file("plain.d"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const testing::RenderRun r = testing::render(dir, run + "--cal-file " + dir.file("chain.txt") + " --response-frd " +
                                                          dir.file("cal.frd") + " --distortion " + dir.file("cal.d"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frd = slurp(dir.file("cal.frd"));
    const auto measured = rowsOf(frd), before = rowsOf(slurp(dir.file("plain.frd")));
    // Every point is written, none flagged for lying beyond the file.
    ASSERT_EQ(measured.size(), before.size());
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const double hz = measured[i][0];
        if (hz >= 20 && hz <= 20000) {
            EXPECT_NEAR(measured[i][1] + tiltDb(hz), 0, 1e-3) << hz;  // the gain and the tilt removed
            EXPECT_NEAR(measured[i][2], std::remainder(before[i][2] - tiltDegrees(hz), 360.0), 1e-3) << hz;
        } else {
            EXPECT_EQ(measured[i], before[i]) << hz;  // as measured
            ++beyond;
        }
    }
    ASSERT_GT(beyond, 0u);
    // The file is named apart from the Calibrate button's reference, with
    // its sensitivity line and the points beyond it, in the FRD and the summary.
    EXPECT_NE(frd.find("* rate 48000 Hz, block 512, sweep steps 50, reference calibration off\n"), std::string::npos)
        << frd;
    const std::string named = "calibration file chain.txt: the measuring chain's magnitude and phase divided out; its "
                              "sensitivity line: Sens Factor =-1.378dB, SERNO: 7023270; beyond the calibration file, "
                              "uncorrected: " + std::to_string(beyond) + " points";
    EXPECT_NE(frd.find("* " + named), std::string::npos) << frd;
    EXPECT_NE(r.out.find("scopelab-render: " + named), std::string::npos) << r.out;

    // The distortion: the fundamental's level less cal(f), and the file named.
    const std::string distortion = slurp(dir.file("cal.d"));
    const auto levels = rowsOf(distortion), levelsBefore = rowsOf(slurp(dir.file("plain.d")));
    ASSERT_EQ(levels.size(), levelsBefore.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double hz = levels[i][0];
        if (hz >= 20 && hz <= 20000) {
            EXPECT_NEAR(levels[i][1], levelsBefore[i][1] - kGainDb - tiltDb(hz), 1.5e-3) << hz;
        }
    }
    EXPECT_NE(distortion.find("* calibration file chain.txt: "), std::string::npos) << distortion;
    EXPECT_EQ(distortion.find("not calibrated"), std::string::npos) << distortion;
}

// The measurement's one channel is the input its script multiplies by the
// tones; a file given for the other input is read, named, and not applied.
TEST(RenderCalibrationFile, AFileAppliesToTheInputMeasured) {
    TempDir dir;
    std::ofstream(dir.file("chain.txt")) << chainFile();
    const struct {
        const char* input;
        const char* calFile;
        bool applied;
        const char* said;
    } cases[] = {
        {"Lch", "", true, nullptr},
        {"Lch", "left=", true, nullptr},
        {"Lch", "right=", false, "calibration file chain.txt (right input) not applied: the measurement is of the left input"},
        {"Rch", "", true, nullptr},
        {"Rch", "right=", true, nullptr},
        {"Rch", "left=", false, "calibration file chain.txt (left input) not applied: the measurement is of the right input"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.file("s.txt")) << halfGainScript(c.input);
        const testing::RenderRun r =
            testing::render(dir, "--script " + dir.file("s.txt") + " --loopback --rate 48000 --sweeps 1 --cal-file " +
                                     c.calFile + dir.file("chain.txt") + " --response-frd " + dir.file("out.frd"));
        ASSERT_EQ(r.status, 0) << c.input << " " << c.calFile << ": " << r.err;
        const std::string frd = slurp(dir.file("out.frd"));
        EXPECT_EQ(frd.find("* calibration file chain.txt") != std::string::npos, c.applied) << c.input << c.calFile;
        if (c.said) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        }
    }
}

TEST(RenderCalibrationFile, ABadFileOrFlagIsRefusedWithOneLineAndNothingWritten) {
    TempDir dir;
    const struct {
        const char* text;
        const char* reason;
    } files[] = {
        {"20 1\n10 2\n", "line 2: the frequency 10 Hz does not rise above line 1's 20 Hz"},
        {"* mic\n20 1 0\n30 x 0\n", "line 3: \"x\" is not a number"},
        {"\"Sens Factor =\"\n20 1\n", "line 1: a sensitivity line without a number"},
    };
    for (const auto& f : files) {
        std::ofstream(dir.file("bad.txt")) << f.text;
        const testing::RenderRun r = testing::render(dir, "--example 1 --loopback --sweeps 1 --cal-file right=" +
                                                              dir.file("bad.txt") + " --response-frd " + dir.file("x.frd"));
        EXPECT_EQ(r.status, 1) << f.text;
        EXPECT_EQ(r.err, "scopelab-render: --cal-file " + dir.file("bad.txt") + ": " + f.reason + "\n");
        EXPECT_EQ(slurp(dir.file("x.frd")), "");
    }
    std::ofstream(dir.file("good.txt")) << "20 1\n30 2\n";
    const std::string good = dir.file("good.txt");
    const struct {
        std::string flags, said;
    } usage[] = {
        {"--cal-file left=", "scopelab-render: --cal-file left=: the path is empty\n"},
        {"--cal-file " + good + " --cal-file right=" + good,
         "scopelab-render: --cal-file right=" + good + ": the right input has a calibration file already (" + good + ")\n"},
    };
    for (const auto& u : usage) {
        const testing::RenderRun r = testing::render(dir, "--example 1 --loopback --blocks 1 " + u.flags);
        EXPECT_EQ(r.status, 2) << u.flags;
        EXPECT_EQ(r.err, u.said);
    }
}

}  // namespace
}  // namespace scopelab
