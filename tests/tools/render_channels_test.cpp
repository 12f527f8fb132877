// scopelab-render measuring both inputs at once: each channel's response
// exact on the loopback, crosstalk read at its level, the transfer function
// between the two inputs unmoved by the path's latency through a sound
// server, and the files a channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "export/frd_file.h"
#include "measure/response_curve.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"
#include "tests/tools/measured_band.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

// Both inputs multiplied by the tones, the left output and the right one
// written by the lines given.
std::string stereoScript(const std::string& left, const std::string& right, int steps = 50, double seconds = 0.16) {
    const std::string n = std::to_string(steps);
    return "Lo_I=tg(" + n + ",2)\nLo_Q=tg(" + n +
           ",1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\ndummy=mul(Lo_I,Rch)\ndummy=mul(Lo_Q,Rch)\n" + left + "\n" +
           right + "\nBB_I=iir1(Det_I,7)\nBB_Q=iir2(Det_Q,7)\ndummy=ave(BB_I,2)\ndummy=ave(BB_Q,1)\nfresp(" +
           std::to_string(seconds) + ",0)\n";
}

// Each channel's FRD file, and the transfer function's, against its exact
// response, in one run on the loopback: the returns made different by the
// network (a gain of 0.5 on the left, the equaliser's band 5 at 10 % on the
// right, both switched in after calibrating on the plain path), and a leak
// of -60 dB from the left output to the right one read uncalibrated; a
// calibration file given for the right input alone divides out of the right
// channel alone.
TEST(RenderChannels, EachChannelReadsItsOwnExactResponseInOneRun) {
    using C = std::complex<double>;
    struct File {
        const char* suffix;
        std::function<C(double)> exact;
        bool magnitudeOnly;  // uncalibrated: the phase holds the loop's delay
    };
    struct Case {
        const char* what;
        std::string left, right, run;
        std::vector<File> files;
        std::string calibration = {};  // the text of half.cal, when the run reads it
    };
    auto band = [](double hz) { return testing::bandFiveAtTenPercent(96000, 512, hz); };
    const Case cases[] = {
        {"gain and equaliser", "Lch=volume(Lo_I,1)", "Rch=fir1(Lo_I,1)",
         "--set vol1=1 --at-sweep 2:cal --at-sweep 2:vol1=0.5 --at-sweep 2:eq5=10 --sweeps 3",
         {{"left", [](double) { return C(0.5, 0); }, false},
          {"right", band, false},
          {"left-over-right", [band](double hz) { return 0.5 / band(hz); }, false}}},
        {"crosstalk", "Lch=gain(Lo_I,1)", "Rch=gain(Lch,0.001)", "--sweeps 1",
         {{"left", [](double) { return C(1, 0); }, true},
          {"right", [](double) { return C(0.001, 0); }, true},
          {"left-over-right", [](double) { return C(1000, 0); }, false}}},
        {"calibration file of one input", "Lch=gain(Lo_I,1)", "Rch=gain(Lch,0.5)",
         "--sweeps 1 --cal-file right=half.cal",
         {{"left", [](double) { return C(1, 0); }, true},
          {"right", [](double) { return C(1, 0); }, true},
          {"left-over-right", [](double) { return C(1, 0); }, false}},
         "10 -6.0206\n100000 -6.0206\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ofstream(dir.file("s.txt")) << stereoScript(c.left, c.right);
        if (!c.calibration.empty()) std::ofstream(dir.file("half.cal")) << c.calibration;
        const testing::RenderRun r = testing::shell(
            dir, "R --script s.txt --loopback " + c.run + " --response-frd s.frd --distortion d.txt");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("not applied"), std::string::npos) << r.out;
        EXPECT_FALSE(std::ifstream(dir.file("s.frd")).good()) << "the plain name is for one channel";
        for (const File& f : c.files) {
            const std::string frd = slurp(dir.file(std::string("s-") + f.suffix + ".frd"));
            ASSERT_FALSE(frd.empty()) << f.suffix << "\n" << r.out;
            EXPECT_NE(frd.find(std::string("* channel ") + f.suffix + ": "), std::string::npos) << frd;
            if (f.magnitudeOnly) {
                const Result<ResponseCurve> curve = parseFrd(frd);
                ASSERT_TRUE(curve.ok()) << curve.message();
                ASSERT_EQ(curve->size(), 50u);
                for (const ResponseRow& row : *curve)
                    EXPECT_NEAR(row.db, 20 * std::log10(std::abs(f.exact(row.hz))), 1e-2) << f.suffix << " " << row.hz;
                continue;
            }
            const testing::Errors e = testing::errorsOf(frd, 96000, f.exact);
            std::printf("%s, %s: within %.2g dB and %.2g degrees of exact at %zu points\n", c.what, f.suffix, e.db,
                        e.degrees, e.points);
            EXPECT_GE(e.points, 45u) << f.suffix;
            EXPECT_LE(e.db, 1e-3) << f.suffix << "\n" << frd;
            EXPECT_LE(e.degrees, 1e-2) << f.suffix << "\n" << frd;
        }
        for (const char* channel : {"left", "right"}) {
            const std::string distortion = slurp(dir.file(std::string("d-") + channel + ".txt"));
            EXPECT_NE(distortion.find(std::string("* channel ") + channel + ": " + channel + " input"),
                      std::string::npos)
                << distortion;
        }
    }
}

// The example sends the tone to the left output alone: the left input is
// the response, the right its crosstalk, and the summary names each file.
TEST(RenderChannels, TheStereoExampleNamesTheDrivenInputAndTheCrosstalk) {
    TempDir dir;
    const testing::RenderRun r = testing::shell(
        dir, "R --script " SCOPELAB_SOURCE_DIR "/examples/6-stereo-response.txt --loopback --sweeps 1 "
             "--response-frd s.frd --response-png s.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("channel left: left input (Lch), the tone sent to the left output: its response; 50 "
                         "points; files with \"-left\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("channel right: right input (Rch), the tone sent to the left output only: its crosstalk"),
              std::string::npos)
        << r.out;
    EXPECT_NE(slurp(dir.file("s-right.frd")).find("* channel right: right input (Rch), the tone sent to the left "
                                                  "output only: its crosstalk\n"),
              std::string::npos);
    EXPECT_EQ(slurp(dir.file("s.png")).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// Through the private PipeWire's loop, two runs whose path latency differs
// (low latency and normal safety: another output fill): each input's phase
// carries its run's latency, but the transfer function between the inputs
// (the left through the equaliser, the right straight, as a device and the
// cable beside it) agrees between the runs.
TEST(RenderLivePipeWire, TheTransferBetweenTwoInputsIsTheSameWhateverThePathLatency) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    TempDir dir;
    std::ofstream(dir.file("s.txt")) << stereoScript("Lch=fir1(Lo_I,1)", "Rch=gain(Lo_I,1)");
    const std::string run = "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device "
                            "\"ALSA: pipewire\" --rate 48000 --block 512 --script s.txt --set eq5=10 --sweeps 1 ";
    const testing::RenderRun first = testing::shell(dir, run + "--set safetyChanged=1 --response-frd first.frd");
    ASSERT_EQ(first.status, 0) << first.err;
    const testing::RenderRun second = testing::shell(dir, run + "--response-frd second.frd");
    ASSERT_EQ(second.status, 0) << second.err;
    std::printf("%s%s", first.out.c_str(), second.out.c_str());
    const int64_t firstLatency = parseFrdRecord(slurp(dir.file("first-right.frd"))).latencyInPhase;
    const int64_t secondLatency = parseFrdRecord(slurp(dir.file("second-right.frd"))).latencyInPhase;
    ASSERT_GT(firstLatency, 0);
    ASSERT_GT(secondLatency, 0);
    EXPECT_NE(firstLatency, secondLatency) << "the two safety levels ran the same latency";

    const std::string a = slurp(dir.file("first-left-over-right.frd"));
    const std::string b = slurp(dir.file("second-left-over-right.frd"));
    const Result<ResponseCurve> curveA = parseFrd(a), curveB = parseFrd(b);
    ASSERT_TRUE(curveA.ok()) << curveA.message() << a;
    ASSERT_TRUE(curveB.ok()) << curveB.message() << b;
    std::size_t compared = 0;
    double db = 0, degrees = 0;
    for (const ResponseRow& x : *curveA) {
        // The same plan: the same points, where both runs have one.
        const auto y = std::find_if(curveB->begin(), curveB->end(),
                                    [&x](const ResponseRow& r) { return std::fabs(r.hz - x.hz) < 1e-3; });
        if (x.hz > 0.45 * 48000 || y == curveB->end()) continue;
        db = std::max(db, std::fabs(x.db - y->db));
        degrees = std::max(degrees, std::fabs(wrapDegrees(x.degrees - y->degrees)));
        ++compared;
    }
    std::printf("the transfer function between the runs: within %.2g dB and %.2g degrees at %zu points\n", db, degrees,
                compared);
    EXPECT_GE(compared, 45u) << a << b;
    EXPECT_LT(db, 1e-2) << a << b;
    EXPECT_LT(degrees, 0.1) << a << b;
}

}  // namespace
}  // namespace scopelab
