// scopelab-render's view outputs: the views' state and traces as JSON, and the
// two views as PNG images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::StereoSignal;
using testing::slurp;
using testing::TempDir;

// The exit status of a run, with its standard error in `err`.
int render(const TempDir& dir, const std::string& args, std::string* err = nullptr) {
    const testing::RenderRun r = testing::render(dir, args);
    // Each run overwrites `err` instead of appending to it, so one string can serve a whole test
    // and a check sees only the latest run's output.
    if (err) *err = r.err;
    return r.status;
}

// Builds a stereo sine that starts at phase zero, with the right channel the exact negative of the
// left. `frames` divided by `rate` gives the length: 96000 frames at 96000 Hz last one second.
StereoSignal tone(int32_t rate, int64_t frames, double hz, float amplitude) {
    StereoSignal s;
    s.rate = rate;
    for (int64_t i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        s.left.push_back(v);
        s.right.push_back(-v);
    }
    return s;
}

// Width and height from a PNG's header.
bool pngSize(const std::string& data, uint32_t& w, uint32_t& h) {
    // A PNG opens with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type.
    // That puts the width at byte 16 and the height at byte 20, so 24 bytes are needed. On false,
    // `w` and `h` are left as they were.
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    // PNG integers are big-endian. Each char goes through uint8_t first, because a signed char
    // above 0x7F would sign-extend and spill ones into the higher bytes. Bytes 00 00 04 B0 give 4
    // * 256 + 176 = 1200.
    auto be = [&](size_t at) {
        return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
               (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
    };
    w = be(16);
    h = be(20);
    return true;
}

// Searches the output as raw text instead of parsing it, so the spacing, the order of neighbouring
// members and the way numbers are printed are checked too.
TEST(RenderViews, JsonHoldsBothViewsTracesAfterTheLastRedraw) {
    TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("tone.wav"), tone(96000, 96000, 1000.0, 0.02f)));
    std::string err;
    ASSERT_EQ(render(dir, "--input " + dir.file("tone.wav") + " --views-json " + dir.file("v.json"), &err), 0) << err;
    const std::string json = slurp(dir.file("v.json"));
    EXPECT_NE(json.find("\"tscale\": 1,"), std::string::npos) << json.substr(0, 300);
    EXPECT_NE(json.find("\"ch1offset\": \"0.0\""), std::string::npos);
    EXPECT_NE(json.find("\"dbscale\": 10,"), std::string::npos);
    // The views were redrawn after their last trace.
    EXPECT_NE(json.find("\"oscillo\": {\"width\": 600, \"height\": 320, \"ignore\": 0"), std::string::npos);
    // Two polylines of 512 points for the scope, one of 255 for the spectrum.
    const auto scope = json.find("\"trace\": [[[");
    const auto speana = json.find("\"speana\"");
    ASSERT_NE(scope, std::string::npos);
    // The first trace in the text must come before the spectrum's object, otherwise the count
    // below would be taken over the wrong view.
    ASSERT_LT(scope, speana);
    // Counts the opening brackets that no other bracket follows, which are the innermost ones, one
    // for each point. In "[[[1, 2], [3, 4]]]" the first two brackets are skipped and two points
    // are counted.
    auto points = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i) n += json.compare(i, 1, "[") == 0 && json.compare(i + 1, 1, "[") != 0;
        return n;
    };
    // The 9 skips the characters of "trace" with its quotes, colon and space, so counting starts
    // at the outermost bracket. The total is 2 * 512, and another innermost array before the
    // spectrum's object would raise it.
    EXPECT_EQ(points(scope + 9, speana), 1024u);
    const auto spectrum = json.find("\"trace\": [[[", speana);
    ASSERT_NE(spectrum, std::string::npos);
    EXPECT_EQ(points(spectrum + 9, json.size()), 255u);
}

// Menu settings are given as positions and reported as the values they select: time scale 7 reads
// back as 10, and reference level 4 as -10. The dials read in tenths and wrap past the middle: 50
// gives 5.0, while 51 gives (51 - 100) / 10 = -4.9. The start and stop frequencies come back as
// the text that was set.
TEST(RenderViews, ViewControlsBySetAndAt) {
    TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("tone.wav"), tone(96000, 9600, 1000.0, 0.02f)));
    std::string err;
    const std::string args = "--input " + dir.file("tone.wav") +
                             " --set oscillo.timescale=7 --set oscillo.ch2_scale=3 --set oscillo.trigmode=2"
                             " --set oscillo.dial3=50 --set oscillo.dial4=51 --set speana.dbscale=1"
                             " --set speana.reflevel=4 --set speana.startf=20 --set speana.stopf=20000"
                             " --at 5:oscillo.but_on --at 5:speana.but_on --views-json " + dir.file("v.json");
    ASSERT_EQ(render(dir, args, &err), 0) << err;
    const std::string json = slurp(dir.file("v.json"));
    // Where a field's text ends in a comma, the comma closes the number, so that 10 cannot match
    // the start of 100.
    for (const char* field : {"\"tscale\": 10,", "\"buttrig\": 1,", "\"ch2_scale\": 0.5", "\"ch1offset\": \"5.0\"",
                              "\"ch2offset\": \"-4.9\"", "\"dbscale\": 20,", "\"reflevel\": -10,",
                              "\"startf\": \"20\"", "\"stopf\": \"20000\"", "\"buton\": 1,", "\"but_on\": 1,"}) {
        EXPECT_NE(json.find(field), std::string::npos) << field;
    }
    // Trigger mode 2 was accepted above, and 3 is refused. A bad setting exits with 2, unlike the
    // 1 of a file that cannot be written, and the message must repeat the setting as it was typed.
    EXPECT_EQ(render(dir, "--set oscillo.trigmode=3", &err), 2);
    EXPECT_NE(err.find("oscillo.trigmode=3"), std::string::npos) << err;
}

TEST(RenderViews, PngsAreTheViewsAtTwiceTheirSizeAndBadPathsFailWithOneLine) {
    TempDir dir;
    std::string err;
    ASSERT_EQ(render(dir, "--blocks 30 --scope-png " + dir.file("s.png") + " --spectrum-png " + dir.file("f.png"), &err), 0)
        << err;
    // A run that succeeds must print nothing on standard error.
    EXPECT_EQ(err, "");
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(slurp(dir.file("s.png")), w, h));
    // The scope is 600 by 320 in its own units, so the image at twice that size is 1200 by 640.
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 640u);
    ASSERT_TRUE(pngSize(slurp(dir.file("f.png")), w, h));
    EXPECT_EQ(w, 1200u);

    // The folder "missing" is never created, so opening the output fails. Comparing the whole of
    // standard error, newline included, proves that exactly one line is printed.
    EXPECT_EQ(render(dir, "--blocks 1 --scope-png " + dir.file("missing/s.png"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: " + dir.file("missing/s.png") + ": cannot write: No such file or directory\n");
    EXPECT_EQ(render(dir, "--blocks 1 --views-json " + dir.file("missing/v.json"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: " + dir.file("missing/v.json") + ": cannot write: No such file or directory\n");
}

// The scope's frequency of a periodic sum, as the tool reports it after
// blocks that start at different phases: the rate over the greatest common
// divisor of the tones, or none when the trace holds fewer than two periods;
// with three or more it is found. Example 4 (1, 3 and 5 kHz) on trace 1, and
// two sums of tones on both traces, one with a square wave's edges.
TEST(RenderViews, ScopeFrequencyOfAPeriodicSumIsItsPeriodsOrNone) {
    struct Case {
        const char* script;  // empty: example 4
        int hz[2];           // each trace's frequency; 0: not checked
    };
    // The expected values are greatest common divisors. Tones of 600 and 1000 Hz repeat at 200 Hz
    // on both traces; 440, 660 and 1100 Hz repeat at 220 Hz, while the second trace of that script
    // carries the 440 Hz tone alone.
    const Case cases[] = {
        {"", {1000, 0}},
        {"a=sin(600,1)\nb=sin(1000,2)\nm=add(a,b)\nch1=gain(m,0.4)\nch2=gain(m,-0.2)\n", {200, 200}},
        {"a=sin(440,1)\nb=sin(660,2)\nc=pulse(1100,3)\nd=gain(b,0.5)\nq=gain(c,0.2)\nm=add(a,d)\nn=add(m,q)\n"
         "ch1=gain(n,0.3)\nch2=gain(a,0.3)\n",
         {220, 440}},
    };
    TempDir dir;
    std::string err;
    for (const Case& c : cases) {
        std::string source = "--example 4";
        if (*c.script) {
            // The temporary stream closes at the end of this statement, so the script is
            // completely on disk before the tool is run on it.
            std::ofstream(dir.file("sum.txt")) << c.script;
            source = "--script " + dir.file("sum.txt");
        }
        for (const auto& [rate, block] : {std::pair{48000, 512}, {96000, 512}, {192000, 1024}, {48000, 2048}}) {
            // Stopping after different numbers of blocks shifts the phase at which the last one
            // starts. At 48000 Hz a 200 Hz sum has a period of 240 samples, so each block of 512
            // moves it on by 32.
            for (const int blocks : {5, 6, 7}) {
                const std::string args = source + " --rate " + std::to_string(rate) + " --block " + std::to_string(block) +
                                         " --blocks " + std::to_string(blocks) + " --overlay --views-json " +
                                         dir.file("v.json");
                ASSERT_EQ(render(dir, args, &err), 0) << args << "\n" << err;
                const auto json = nlohmann::json::parse(slurp(dir.file("v.json")));
                const auto& measurements = json["oscillo"]["overlay"]["measurements"];
                ASSERT_EQ(measurements.size(), 2u) << args;
                for (int t = 0; t < 2; ++t) {
                    if (c.hz[t] == 0) continue;
                    // The period is in samples and need not be whole: 220 Hz at 48000 Hz gives
                    // about 218.2.
                    const double period = static_cast<double>(rate) / c.hz[t];
                    const auto& hz = measurements[static_cast<size_t>(t)]["hz"];
                    const std::string at = args + ", trace " + std::to_string(t + 1) + ": " + hz.dump();
                    // A reported frequency must be right to one part in a thousand however short
                    // the trace, including between two and three periods, where reporting none is
                    // also accepted.
                    if (!hz.is_null()) {
                        EXPECT_NEAR(hz.get<double>(), rate / period, rate / period * 1e-3) << at;
                    }
                    // A block of N samples spans N - 1 intervals. For 200 Hz, 511 intervals at
                    // 48000 Hz lie between two periods (480) and three (720), so either answer
                    // passes. At 96000 Hz two periods need 960, so none must be reported.
                    if (block - 1 >= 3 * period) {
                        EXPECT_FALSE(hz.is_null()) << at;
                    } else if (block - 1 < 2 * period) {
                        EXPECT_TRUE(hz.is_null()) << at;
                    }
                }
            }
        }
    }
}

// The readable layer: only with --overlay, as an addition; the rest stays.
TEST(RenderViews, OverlayAddsLabelsPeakAndResponsePointsOnlyWhenAskedFor) {
    TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("tone.wav"), tone(96000, 9600, 3000, 0.01f)));
    std::string err;
    // Both runs share these arguments, so the overlay switch is the only setting that can make
    // their outputs differ.
    const std::string run = "--input " + dir.file("tone.wav") + " --set speana.startf=1000 --set speana.stopf=10000";
    ASSERT_EQ(render(dir, run + " --views-json " + dir.file("plain.json") + " --spectrum-png " + dir.file("plain.png"), &err), 0) << err;
    ASSERT_EQ(render(dir, run + " --overlay --views-json " + dir.file("layer.json") + " --spectrum-png " + dir.file("layer.png"), &err), 0)
        << err;
    const std::string plain = slurp(dir.file("plain.json")), layer = slurp(dir.file("layer.json"));
    EXPECT_EQ(plain.find("overlay"), std::string::npos);
    // Without its overlay objects (each the last of its view's line) the
    // output is the plain one.
    std::string stripped = layer;
    for (auto at = stripped.find(", \"overlay\": "); at != std::string::npos; at = stripped.find(", \"overlay\": ")) {
        const auto end = stripped.find('\n', at);
        // Keeps the view's own closing brace, and the comma after it if the line has one: two
        // characters or one. The search starts afresh each time because erasing moves the text
        // behind it.
        stripped.erase(at, end - at - (stripped[end - 1] == ',' ? 2 : 1));
    }
    EXPECT_EQ(stripped, plain);
    EXPECT_NE(layer.find("{\"text\": \"2k\", \"x\": "), std::string::npos);
    EXPECT_NE(layer.find("{\"text\": \"0 dB\""), std::string::npos);
    const auto peak = layer.find("\"peak\": {\"hz\": ");
    ASSERT_NE(peak, std::string::npos);
    // The 15 skips the searched text itself, and stod stops at the first character after the
    // number. The tolerance is a twentieth of 96000 / 512 = 187.5 Hz, about 9.4 Hz.
    EXPECT_NEAR(std::stod(layer.substr(peak + 15)), 3000.0, 187.5 * 0.05);
    EXPECT_NE(slurp(dir.file("plain.png")), slurp(dir.file("layer.png")));

    ASSERT_EQ(render(dir, "--example 1 --loopback --seconds 2 --overlay --views-json " + dir.file("r.json"), &err), 0) << err;
    const std::string response = slurp(dir.file("r.json"));
    EXPECT_NE(response.find("\"points\": [{\"index\": 0, \"hz\": 10, \"db\": "), std::string::npos);
    // Indices start at 0, so finding 49 shows that the list reaches a fiftieth point.
    EXPECT_NE(response.find("{\"index\": 49, \"hz\": "), std::string::npos);
    EXPECT_NE(response.find("\"Magnitude (dB)\""), std::string::npos);
}

// On a measurement the overlay's response points are the precise detector's:
// calibrated against the loop itself, every point is 0 dB and 0 degrees.
TEST(RenderViews, OverlayResponsePointsOfAMeasurementAreThePreciseDetectors) {
    TempDir dir;
    std::string err;
    ASSERT_EQ(render(dir, "--example 1 --loopback --seconds 26 --at 3140:cal --overlay --home " + dir.file("home") +
                              " --views-json " + dir.file("v.json"),
                     &err),
              0)
        << err;
    // Must be a copy: the parsed document is a temporary that dies at the end of this statement,
    // and a reference into it would dangle.
    const auto layer = nlohmann::json::parse(slurp(dir.file("v.json")))["speana"]["overlay"];
    EXPECT_EQ(layer["detector"], "precise");
    EXPECT_EQ(layer["calibration"], "on");
    EXPECT_NEAR(layer["loop_delay"].get<double>(), 512.0, 1e-3);
    const auto& points = layer["points"];
    // Checked before the loop, which would otherwise pass without testing anything on an empty
    // list.
    ASSERT_EQ(points.size(), 50u);
    for (const auto& p : points) {
        // A good point has no "flagged" member at all, so its presence fails the test whatever its
        // value.
        EXPECT_FALSE(p.contains("flagged")) << p;
        EXPECT_NEAR(p["db"].get<double>(), 0.0, 1e-3) << p;
        EXPECT_NEAR(p["deg"].get<double>(), 0.0, 1e-3) << p;
    }
    EXPECT_DOUBLE_EQ(points[0]["hz"].get<double>(), 10.0);
    bool row = false;
    // The label may stand anywhere in the list, so every entry is compared and a single match is
    // enough.
    for (const auto& l : layer["labels"]) row |= l["text"] == "loop delay 512.0 samples";
    EXPECT_TRUE(row);
}

}  // namespace
}  // namespace scopelab
