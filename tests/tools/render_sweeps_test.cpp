// Runs that end by measurement: --sweeps and --at-sweep, offline and live on
// the built-in loopback device, in the two workflows the user guide shows
// (one run that calibrates and keeps the next sweep; a cable file, then the
// device compared with it), held to the precise detector's bounds.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/frd_file.h"
#include "filters/fir_design.h"
#include "measure/response_curve.h"
#include "tests/support/render_run.h"
#include "tests/tools/measured_band.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::bandFiveAtTenPercent;
using testing::bandScript;
using testing::Errors;
using testing::errorsOf;
using testing::slurp;
using testing::TempDir;

// Each test runs the render tool in a fresh temporary folder, lets the run end by a sweep or time
// limit, and then judges its exit status, its printed text and the files it wrote. The measured
// curves go through errorsOf, which sets the FRD text against an expected complex response at each
// frequency. Status is asserted before files are read, so a failed run shows its own message
// rather than a parse failure. The later tests repeat the offline checks on a live run, then
// provoke failures and a signal to compare the exit statuses.
TEST(RenderSweeps, OneRunCalibratesOnTheStraightPathThenKeepsTheNextSweep) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the run opens it.
    std::ofstream(dir.file("band.txt")) << bandScript(50, 0.160);
    // Both events fall due when one sweep is complete: cal takes that sweep as the reference, and
    // eq5=10 changes the path for the second, which is the one the FRD file must hold.
    const testing::RenderRun r =
        testing::render(dir, "--script " + dir.file("band.txt") +
                                 " --loopback --rate 48000 --at-sweep 1:cal --at-sweep 1:eq5=10 --sweeps 2"
                                 " --response-frd " + dir.file("band.frd"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--at-sweep 1:cal took effect at block"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 complete sweeps, loop delay 512.0 samples"), std::string::npos) << r.out;
    const std::string frd = slurp(dir.file("band.frd"));
    EXPECT_NE(frd.find("calibration on\n"), std::string::npos) << frd;
    const Errors e = errorsOf(frd, 48000, [](double hz) { return bandFiveAtTenPercent(48000, 512, hz); });
    // The point count guards the two bounds below: a file with no points could otherwise show no
    // error at all.
    EXPECT_EQ(e.points, 50u);
    EXPECT_LE(e.db, 1e-3);
    EXPECT_LE(e.degrees, 1e-2);
}

TEST(RenderSweeps, TwoRunsTheCableFileThenTheDeviceComparedWithIt) {
    TempDir dir;
    // This run writes the reference the second one loads, so its failure ends the test here.
    ASSERT_EQ(testing::render(dir, "--example 1 --loopback --sweeps 1 --response-frd " + dir.file("cable.frd")).status, 0);
    std::string script = slurp(SCOPELAB_SOURCE_DIR "/examples/1-frequency-response.txt");
    // The 16 is the length of the text being replaced. If the example script no longer holds it,
    // find gives npos and replace throws, so the test can't go on with an unchanged gain.
    script.replace(script.find("Lch=gain(Lo_I,1)"), 16, "Lch=gain(Lo_I,0.5)");
    std::ofstream(dir.file("half.txt")) << script;
    const testing::RenderRun r = testing::render(dir, "--script " + dir.file("half.txt") +
                                                          " --loopback --sweeps 1 --reference " + dir.file("cable.frd") +
                                                          " --compare --response-frd " + dir.file("half.frd"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Halving the gain against a reference taken at gain 1 leaves a ratio of 0.5 at every
    // frequency, about -6.02 dB with no phase shift.
    const Errors e = errorsOf(slurp(dir.file("half.frd")), 96000, [](double) { return std::complex<double>(0.5); });
    EXPECT_EQ(e.points, 50u);
    EXPECT_LE(e.db, 1e-3);
    EXPECT_LE(e.degrees, 1e-2);
}

TEST(RenderSweeps, ARunThatEndsBeforeItsSweepsSaysSoAndFails) {
    TempDir dir;
    // Nine seconds at 96000 Hz are 1688 blocks of 512, too few for one sweep of this example, so
    // the count in the message is 0.
    const testing::RenderRun r =
        testing::render(dir, "--example 1 --loopback --sweeps 2 --seconds 9 --response-frd " + dir.file("r.frd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--sweeps 2: the run ended after 0 complete sweeps"), std::string::npos) << r.err;
    // No --sweeps here: an event still waiting for its sweep is enough to make the run fail.
    const testing::RenderRun late = testing::render(dir, "--example 1 --loopback --seconds 9 --at-sweep 1:cal");
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("--at-sweep 1:cal: the run ended after 0 complete sweeps"), std::string::npos)
        << late.err;
}

// Live on the built-in loopback device, every output a run can write: the
// measurement as offline, the readouts of every block, the tables and the views.
TEST(RenderSweeps, LiveOnTheBuiltInLoopbackWritesWhatAnOfflineRunWrites) {
    TempDir dir;
    std::ofstream(dir.file("band.txt")) << bandScript(20, 0.05);
    const std::string files = " --response-frd " + dir.file("band.frd") + " --readouts " + dir.file("r.csv") +
                              " --tables " + dir.file("t.json") + " --views-json " + dir.file("v.json") +
                              " --scope-png " + dir.file("s.png") + " --spectrum-png " + dir.file("p.png");
    // The device name holds a space, so the quotes keep it one argument. The 30 seconds are a
    // ceiling: a run that reached them before its second sweep would exit with 1.
    const testing::RenderRun r = testing::render(
        dir, "--live --input-device 'Built-in loopback' --output-device 'Built-in loopback' --rate 48000 --script " +
                 dir.file("band.txt") + " --at-sweep 1:cal --at-sweep 1:eq5=10 --sweeps 2 --seconds 30" + files);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("live: "), std::string::npos) << r.out;
    const std::string frd = slurp(dir.file("band.frd"));
    const Errors e = errorsOf(frd, 48000, [](double hz) { return bandFiveAtTenPercent(48000, 512, hz); });
    EXPECT_EQ(e.points, 20u) << frd;
    EXPECT_LE(e.db, 1e-3) << frd;
    EXPECT_LE(e.degrees, 1e-2) << frd;

    // One line of readouts for every block the cycle ran, in order.
    std::istringstream lines(slurp(dir.file("r.csv")));
    std::string line;
    // The header is taken off first, so the loop below starts at the row of block 0.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "block,value1,value2,value3");
    long long expected = 0;
    while (std::getline(lines, line)) {
        // An assertion, so one gap stops the test instead of failing every later row: with rows 0,
        // 1, 3 the third is compared with 2 and ends it.
        ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(expected)) << line;
        ++expected;
    }
    std::smatch m;
    // The match keeps iterators into the searched string, so this copy has to live as long as m is
    // read.
    const std::string out = r.out;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"((\d+) blocks, )")));
    // Rows are numbered from 0, so after the last one expected equals the number of rows.
    EXPECT_EQ(expected, std::stoll(m[1]));
    EXPECT_NE(slurp(dir.file("t.json")).find("\"commtotal\""), std::string::npos);
    EXPECT_NE(slurp(dir.file("v.json")).find("\"speana\""), std::string::npos);
    // A PNG starts with one non-text byte before these three letters, hence the offset of 1.
    EXPECT_EQ(slurp(dir.file("s.png")).substr(1, 3), "PNG");
    EXPECT_EQ(slurp(dir.file("p.png")).substr(1, 3), "PNG");
}

// A live run's exit status is an offline run's: 1 for an output not written
// or an input cut short, 143 for SIGTERM with what was measured written out.
TEST(RenderSweeps, LiveRunsExitAsOfflineRunsDo) {
    TempDir dir;
    const testing::StereoSignal in = testing::makeTestSignal(96000, 48000);
    ASSERT_TRUE(testing::writeWav(dir.file("in.wav"), in));
    const std::string whole = slurp(dir.file("in.wav"));
    // The first half keeps the header, which still announces the full length, so the reader runs
    // out of samples. Binary mode keeps the bytes as they are.
    std::ofstream(dir.file("cut.wav"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    ::mkdir(dir.file("home").c_str(), 0755);  // no Documents folder: exports fail
    const std::string live = "R --live --input-device \"Built-in loopback\" --output-device \"Built-in loopback\" ";
    struct Case {
        const char* name;
        std::string command;
        // For the signal case this is 128 plus 15, the number of SIGTERM.
        int status;
        std::string said;  // a line of stderr holds this
    };
    // File names here are relative to the temporary folder. The SIGTERM case has to stay last,
    // because the checks after the loop take r.csv and the captured stdout as that run's. Its
    // command ends in wait, so the status seen is the interrupted run's and not that of kill.
    const Case cases[] = {
        {"export without a Documents folder", live + "--seconds 0.2 --home home --set saveoscillosw=1", 1,
         "cannot write home/Documents/waveform.csv"},
        {"views JSON on a full device", live + "--seconds 0.2 --views-json /dev/full", 1,
         "/dev/full: cannot write: No space left on device"},
        {"readouts into a missing folder", live + "--seconds 0.2 --readouts no/r.csv", 1, "no/r.csv: cannot write"},
        {"sound-file mode, WAV cut in half", live + "--input cut.wav", 1, "cut.wav: cannot read sound file: cut short"},
        {"sweeps not complete", live + "--example 1 --sweeps 1 --seconds 1", 1,
         "--sweeps 1: the run ended after 0 complete sweeps"},
        {"SIGTERM mid-run", live + "--seconds 60 --readouts r.csv & p=$!; sleep 1.5; kill -TERM $p; wait $p", 143,
         "interrupted by SIGTERM"},
    };
    // Expectations rather than assertions, so one failing case doesn't hide the others; the name
    // tells them apart.
    for (const Case& c : cases) {
        const testing::RenderRun r = testing::shell(dir, c.command);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << "\n" << r.err;
    }
    // What the interrupted run measured is written: a readouts line for every block it counted.
    std::smatch m;
    const std::string readouts = slurp(dir.file("r.csv"));
    const std::string out = slurp(dir.file("stdout"));
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"((\d+) blocks, )"))) << out;
    // At 96000 Hz and 512 samples a block, 50 blocks are about 0.27 s, well inside the 1.5 s
    // before the signal.
    EXPECT_GT(std::stoll(m[1]), 50);
    // The extra line is the header: 281 blocks need 282 line ends. Counting line ends also shows
    // that the last row was written whole.
    EXPECT_EQ(static_cast<long long>(std::count(readouts.begin(), readouts.end(), '\n')), std::stoll(m[1]) + 1);
}

}  // namespace
}  // namespace scopelab
