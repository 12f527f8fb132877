// scopelab-render measuring both inputs at once: each channel's response
// exact on the loopback, crosstalk read at its level, the transfer function
// between the two inputs unmoved by the path's latency through a sound
// server, and the files a channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/frd_file.h"
#include "measure/response_curve.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"
#include "tests/tools/measured_band.h"
#include "tests/tools/results_files.h"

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
// the response, the right its crosstalk, the summary names each file, and
// the report holds each channel's distortion.
TEST(RenderChannels, TheStereoExampleNamesTheDrivenInputAndTheCrosstalk) {
    TempDir dir;
    const testing::RenderRun r = testing::shell(
        dir, "R --script " SCOPELAB_SOURCE_DIR "/examples/6-stereo-response.txt --loopback --sweeps 1 "
             "--response-frd s.frd --response-png s.png --response-svg s.svg --report-distortion");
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
    // The report's distortion has a panel a channel, each named.
    const std::string svg = slurp(dir.file("s.svg"));
    for (const char* heading :
         {">distortion of channel left, dB re the fundamental", ">distortion of channel right, dB re the fundamental"})
        EXPECT_NE(svg.find(heading), std::string::npos) << heading;
}

// The returns made different by the network: a gain of 0.5 on the left,
// the equaliser's band 5 at 10 % on the right, both inputs driven.
const std::string kDifference = stereoScript("Lch=gain(Lo_I,0.5)", "Rch=fir1(Lo_I,1)");
constexpr const char* kDifferenceRun = "--script s.txt --loopback --set eq5=10 --sweeps 1 ";
// Example 6 with a leak of -60 dB into the right input made by an adder, so
// the right output carries no tone of its own: the right input reads the
// crosstalk.
const std::string kLeak = stereoScript("Lch=gain(Lo_I,1)", "BB_I=gain(Lch,0.0005)\nRch=add(BB_I,BB_I)");

// The results file holds every channel and the transfer function, each
// point as that channel's FRD file holds it (and the views' document as
// the results file), and validates against its schema.
TEST(RenderChannels, TheResultsFileHoldsEveryChannelAsItsFrdHoldsIt) {
    const struct {
        const char* what;
        std::string script, run;
        std::vector<std::string> roles;  // of the left and the right channel
        bool silentRight;                // no fundamental to read on the right
    } cases[] = {
        {"example 6", slurp(SCOPELAB_SOURCE_DIR "/examples/6-stereo-response.txt"),
         "--script s.txt --loopback --sweeps 1 ", {"driven", "crosstalk"}, true},
        {"gain and equaliser", kDifference, kDifferenceRun, {"driven", "driven"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ofstream(dir.file("s.txt")) << c.script;
        const testing::RenderRun r =
            testing::shell(dir, "R " + c.run + "--response-frd s.frd --results-json r.json --views-json v.json "
                                "--overlay");
        ASSERT_EQ(r.status, 0) << r.err;
        const testing::RenderRun valid = testing::validateResults(dir, "r.json");
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        const nlohmann::json doc = nlohmann::json::parse(slurp(dir.file("r.json")));
        ASSERT_EQ(doc["channels"].size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const nlohmann::json& channel = doc["channels"][k];
            const std::string name = k == 0 ? "left" : "right";
            EXPECT_EQ(channel["name"], name);
            EXPECT_EQ(channel["buffer"], k == 0 ? "Lch" : "Rch");
            EXPECT_EQ(channel["role"], c.roles[k]);
            EXPECT_EQ(channel["verdict"], "none");
            ASSERT_EQ(channel["points"].size(), 50u);
            EXPECT_EQ(testing::frdRows(channel["points"]), testing::dataLines(slurp(dir.file("s-" + name + ".frd"))))
                << name;
            // Each point's distortion is the channel's own.
            const nlohmann::json& at = channel["points"][10]["distortion"];
            ASSERT_FALSE(at.is_null());
            EXPECT_EQ(at["fundamental_dbfs"].is_null(), c.silentRight && k == 1);
        }
        const nlohmann::json& transfer = doc["transfer"];
        ASSERT_FALSE(transfer.is_null());
        EXPECT_EQ(transfer["name"], "left-over-right");
        EXPECT_EQ(transfer["measured"], "left");
        EXPECT_EQ(transfer["reference"], "right");
        EXPECT_EQ(testing::frdRows(transfer["points"]),
                  testing::dataLines(slurp(dir.file("s-left-over-right.frd"))));
        EXPECT_TRUE(transfer["points"][0]["distortion"].is_null());
        EXPECT_EQ(doc["verdict"], "none");
        // The views' document holds the same points of every channel.
        const nlohmann::json views = nlohmann::json::parse(slurp(dir.file("v.json")));
        const nlohmann::json& shown = views["speana"]["overlay"]["channels"];
        ASSERT_EQ(shown.size(), 3u);
        const nlohmann::json* results[] = {&doc["channels"][0], &doc["channels"][1], &transfer};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(shown[k]["name"], (*results[k])["name"]);
            ASSERT_EQ(shown[k]["points"].size(), (*results[k])["points"].size());
            for (std::size_t i = 0; i < shown[k]["points"].size(); ++i) {
                EXPECT_EQ(shown[k]["points"][i]["hz"], (*results[k])["points"][i]["hz"]);
                EXPECT_EQ(shown[k]["points"][i]["db"], (*results[k])["points"][i]["db"]);
            }
        }
    }
}

// --limits judges every channel by what it reads: a response by the
// magnitude curves, a crosstalk by the crosstalk section alone (without one
// it is not judged, and says so), the transfer function when neither input
// is a crosstalk; one failing fails the run (5), and every FRD carries its
// channel's verdict.
TEST(RenderChannels, LimitsJudgeEveryChannelByWhatItReads) {
    // The difference reads -6.02 dB on the left, -21.7 to 0.2 dB on the
    // right, -6.2 to 15.7 dB between them; the leak 0 dB and -60 dB.
    const struct {
        const char* what;
        const std::string* script;
        const char* limits;
        int status;
        std::vector<std::string> verdicts;  // left, right, left-over-right
        const char* said;
    } cases[] = {
        {"every channel within", &kDifference, "10 -25 16\n40000 -25 16\n", 0, {"pass", "pass", "pass"}, ""},
        {"the right alone outside", &kDifference, "10 -7 16\n40000 -7 16\n", 5, {"pass", "fail", "pass"},
         "the response fails its limits: right: limits l.lim: fail, "},
        {"the transfer function alone outside", &kDifference, "10 -22 1\n40000 -22 1\n", 5,
         {"pass", "pass", "fail"}, "the response fails its limits: left-over-right: limits l.lim: fail, "},
        {"a crosstalk without a crosstalk section", &kLeak, "10 -0.5 0.5\n40000 -0.5 0.5\n", 0,
         {"pass", "none", "none"},
         "right: limits l.lim: not judged: the channel reads the crosstalk, and the limits file has no crosstalk "
         "section"},
        {"a crosstalk below its section's curve", &kLeak, "10 -0.5 0.5\n40000 -0.5 0.5\ncrosstalk\n10 -50\n40000 -50\n",
         0, {"pass", "pass", "none"}, "left-over-right: limits l.lim: not judged: the right input reads the crosstalk"},
        {"a crosstalk above its section's curve", &kLeak, "10 -0.5 0.5\n40000 -0.5 0.5\ncrosstalk\n10 -70\n40000 -70\n",
         5, {"pass", "fail", "none"}, "right: limits l.lim: fail, 49 of 49 points outside; worst "},
    };
    const char* names[] = {"left", "right", "left-over-right"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ofstream(dir.file("s.txt")) << *c.script;
        std::ofstream(dir.file("l.lim")) << c.limits;
        const testing::RenderRun r = testing::shell(
            dir, std::string("R ") + kDifferenceRun + "--limits l.lim --response-frd s.frd --results-json r.json");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        const nlohmann::json doc = nlohmann::json::parse(slurp(dir.file("r.json")));
        const nlohmann::json judged[] = {doc["channels"][0], doc["channels"][1], doc["transfer"]};
        bool failed = false;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(judged[k]["verdict"], c.verdicts[k]) << names[k];
            failed = failed || c.verdicts[k] == "fail";
            // The FRD file says the same in its comments.
            const std::string frd = slurp(dir.file(std::string("s-") + names[k] + ".frd"));
            const std::string line = c.verdicts[k] == "none" ? "\n* limits l.lim: not judged: "
                                                             : "\n* limits l.lim: " + c.verdicts[k] + ", ";
            EXPECT_NE(frd.find(line), std::string::npos) << names[k] << "\n" << frd;
            EXPECT_EQ(judged[k]["limits_note"].is_null(), c.verdicts[k] != "none") << names[k];
        }
        EXPECT_EQ(doc["verdict"], failed ? "fail" : "pass");
        const testing::RenderRun valid = testing::validateResults(dir, "r.json");
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    }
}

// The summary names each channel's flagged points: here a limit on the
// uncertainty that the right channel's points all exceed, and some of the left's.
TEST(RenderChannels, TheSummaryNamesEachChannelsFlaggedPoints) {
    TempDir dir;
    std::ofstream(dir.file("s.txt")) << kDifference;
    const testing::RenderRun r =
        testing::shell(dir, std::string("R ") + kDifferenceRun + "--max-uncertainty 2.5e-8,1e-6");
    ASSERT_EQ(r.status, 0) << r.err;
    // How many of the left's points exceed a limit this far below its
    // rounding depends on the window judgement; some do, and not all.
    const std::string left = "scopelab-render: the last complete sweep, channel left: flagged, not written: ";
    const std::size_t at = r.out.find(left);
    ASSERT_NE(at, std::string::npos) << r.out;
    const int leftFlagged = std::atoi(r.out.c_str() + at + left.size());
    EXPECT_GT(leftFlagged, 0) << r.out;
    EXPECT_LT(leftFlagged, 50) << r.out;
    EXPECT_NE(r.out.find("scopelab-render: the last complete sweep, channel right: flagged, not written: 50 points; "),
              std::string::npos)
        << r.out;
}

// A script's own buffer named "left" or "right" writes files of its own,
// never over those of Lch and Rch.
TEST(RenderChannels, AScriptBufferNamedLeftKeepsItsOwnFiles) {
    TempDir dir;
    std::ofstream(dir.file("s.txt"))
        << "Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\nleft=gain(Rch,1)\n"
           "dummy=mul(Lo_I,left)\ndummy=mul(Lo_Q,left)\nLch=gain(Lo_I,1)\nRch=gain(Lo_I,0.5)\nBB_I=iir1(Det_I,7)\n"
           "Det_Q=iir2(Det_Q,7)\ndummy=ave(BB_I,2)\ndummy=ave(Det_Q,1)\nfresp(0.160,0)\n";
    const testing::RenderRun r = testing::shell(
        dir, "R --script s.txt --loopback --sweeps 1 --response-frd s.frd --distortion d.txt --results-json r.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir.file("s-left.frd")).find("\n* channel left: left input (Lch)"), std::string::npos);
    EXPECT_NE(slurp(dir.file("s-buffer-left.frd")).find("\n* channel buffer-left: buffer left\n"), std::string::npos);
    EXPECT_NE(slurp(dir.file("d-buffer-left.txt")).find("\n* channel buffer-left: "), std::string::npos);
    EXPECT_FALSE(slurp(dir.file("s-left-over-buffer-left.frd")).empty());
    const nlohmann::json doc = nlohmann::json::parse(slurp(dir.file("r.json")));
    EXPECT_EQ(doc["channels"][1]["name"], "buffer-left");
    EXPECT_EQ(doc["channels"][1]["buffer"], "left");
    const testing::RenderRun valid = testing::validateResults(dir, "r.json");
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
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
