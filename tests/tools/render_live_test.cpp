// scopelab-render --live on a dummy JACK server: real time, devices by name,
// sound-file mode, and the usage errors of the live flags.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "export/frd_file.h"
#include "tests/support/jack_server.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"
#include "tests/tools/measured_band.h"

namespace scopelab {
namespace {

using testing::TempDir;

struct LiveRun : testing::RenderRun {
    long long blocks = -1;
    double wall = 0;
};

LiveRun live(const TempDir& dir, const std::string& args) {
    LiveRun r;
    static_cast<testing::RenderRun&>(r) = testing::render(dir, args);
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"((\d+) blocks, [0-9.]+ s of audio, ([0-9.]+) s wall)"))) {
        r.blocks = std::stoll(m[1]);
        r.wall = std::stod(m[2]);
    }
    return r;
}

// Offline, the source switch and the play button play --input in sound-file
// mode: the output card drives the cycle and the output is the file.
TEST(RenderSoundFileMode, SwitchAndPlayReproduceTheFile) {
    TempDir dir;
    const testing::StereoSignal in = testing::makeTestSignal(96000, 512 * 6);
    ASSERT_TRUE(testing::writeWav(dir.file("x.wav"), in));
    const LiveRun r = live(dir, "--input " + dir.file("x.wav") + " --set channelChanged=2 --set openFile=1 --output " +
                                    dir.file("y.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    testing::StereoSignal out;
    ASSERT_TRUE(testing::readSound(dir.file("y.wav"), out));
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

// What cannot work in a run is refused with status 2 and one line, before
// anything is opened: live, the offline driver's options and the rate or
// block changes sound-file mode does not take; in any run, sweeps of a
// script that measures none.
TEST(RenderLiveFlags, WhatCannotWorkIsRefusedWithOneLine) {
    TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("x.wav"), testing::makeTestSignal(48000, 4800)));
    const std::string x = dir.file("x.wav");
    const std::string cases[] = {
        "--input-device x",
        "--output-device x",
        "--live --loopback",
        "--live --output y.wav",
        "--live --input " + x + " --at 1:ratechanged=1",
        "--live --input " + x + " --at 1:sizechanged=2",
        "--example 2 --sweeps 1",
        "--example 2 --at-sweep 1:cal",
        "--example 1 --loopback --at-sweep 0:cal",
        "--example 1 --loopback --sweeps 0",
    };
    for (const std::string& args : cases) {
        const LiveRun r = live(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;  // one line
    }
}

struct RenderLive : ::testing::Test {
    testing::JackServer server{48000, 512};
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(server.ready()); }
};

TEST_F(RenderLive, RunsTheCardsInRealTimeOnTheNamedDevices) {
    const LiveRun r = live(dir, "--live --input-device system --output-device 'JACK Audio Connection Kit: system' "
                                "--rate 48000 --seconds 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NEAR(r.wall, 1.0, 0.1);
    EXPECT_NEAR(static_cast<double>(r.blocks), 48000.0 / 512, 10);
    EXPECT_NE(r.out.find("live: 0 output underruns, 0 output overflows"), std::string::npos) << r.out;

    const LiveRun unknown = live(dir, "--live --input-device 'no such device' --seconds 1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--input-device"), std::string::npos);
}

TEST_F(RenderLive, InputFileMeansSoundFileMode) {
    ASSERT_TRUE(testing::writeWav(dir.file("x.wav"), testing::makeTestSignal(48000, 48000)));
    const LiveRun r = live(dir, "--live --output-device system --input " + dir.file("x.wav") + " --seconds 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(static_cast<double>(r.blocks), 96000.0 / 512, 15);  // the output card drives the cycle

    const LiveRun missing = live(dir, "--live --input " + dir.file("none.wav") + " --seconds 1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.wav: cannot read sound file"), std::string::npos) << missing.err;

    const LiveRun longBlocks = live(dir, "--live --block 1024 --input " + dir.file("x.wav") + " --seconds 1");
    EXPECT_EQ(longBlocks.status, 2);
    EXPECT_NE(longBlocks.err.find("Select buffersize=512 to toggle file."), std::string::npos);
}

// The live measurement through a server's graph, as a bench would run it:
// calibrate on the straight path after the second complete sweep and change
// the network in the same step; the third sweep is the equaliser band's
// response. A dropout on the way is never hidden: the reference then does
// not apply, and the FRD says so.
void expectMeasuredBand(const LiveRun& r, const std::string& frd, int32_t rate, std::size_t points) {
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const bool clean = r.out.find("live: 0 output underruns, 0 output overflows, 0 input overruns") != std::string::npos;
    std::printf("%s%s", r.out.c_str(), frd.substr(0, frd.find("\n* frequency")).c_str());
    // Without a dropout no sweep is named for one, in the summary or the file.
    if (clean) {
        EXPECT_EQ(r.out.find("scopelab-render: sweep "), std::string::npos) << r.out;
        EXPECT_EQ(frd.find("\n* sweep "), std::string::npos) << frd;
    }
    if (frd.find("calibration on\n") == std::string::npos) {
        // Only a dropout after the reference keeps it from applying, and the file says so.
        EXPECT_FALSE(clean) << r.out << frd;
        EXPECT_NE(frd.find("not applied"), std::string::npos) << frd;
        return;
    }
    // Whatever happened on the way, what is written as precise is right.
    const testing::Errors e =
        testing::errorsOf(frd, rate, [rate](double hz) { return testing::bandFiveAtTenPercent(rate, 512, hz); });
    if (clean) {
        EXPECT_EQ(e.points, points) << frd;
    }
    EXPECT_GE(e.points, 1u) << frd;
    EXPECT_LE(e.db, 1e-3) << frd;
    EXPECT_LE(e.degrees, 1e-2) << frd;
}

const char* kBandRun = " --at-sweep 2:cal --at-sweep 2:eq5=10 --sweeps 3 --seconds 30 --response-frd ";

// The other outputs of the run in `dir`, written as offline.
std::string otherOutputs(const TempDir& dir) {
    return " --readouts " + dir.file("r.csv") + " --tables " + dir.file("t.json") + " --views-json " +
           dir.file("v.json") + " --spectrum-png " + dir.file("p.png") + " --distortion " + dir.file("d.txt");
}
void expectOtherOutputs(const TempDir& dir) {
    const std::string readouts = testing::slurp(dir.file("r.csv"));
    EXPECT_EQ(readouts.rfind("block,value1,value2,value3\n0,", 0), 0u) << readouts.substr(0, 80);
    EXPECT_NE(testing::slurp(dir.file("t.json")).find("\"commtotal\""), std::string::npos);
    EXPECT_NE(testing::slurp(dir.file("v.json")).find("\"speana\""), std::string::npos);
    EXPECT_EQ(testing::slurp(dir.file("p.png")).substr(1, 3), "PNG");
    EXPECT_NE(testing::slurp(dir.file("d.txt")).find("\n* frequency Hz, fundamental dBFS, H2 dB"), std::string::npos);
}

TEST_F(RenderLive, MeasuresThroughTheServersGraph) {
    std::ofstream(dir.file("band.txt")) << testing::bandScript(20, 0.05);
    LiveRun r;
    std::atomic<bool> wired{false};
    std::thread run([&] {
        r = live(dir, "--live --input-device system --output-device system --rate 48000 --script " +
                          dir.file("band.txt") + kBandRun + dir.file("band.frd") + otherOutputs(dir));
    });
    // The loop: the run's output port into its input port, once they exist,
    // and again should the run's start give its ports back (connecting a
    // connected pair changes nothing).
    std::atomic<bool> done{false};
    std::thread wire([&] {
        while (!done.load()) {
            wired = server.connect("scopelab:out_0", "scopelab:in_0") || wired;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    run.join();
    done.store(true);
    wire.join();
    ASSERT_TRUE(wired);
    expectMeasuredBand(r, testing::slurp(dir.file("band.frd")), 48000, 20);
    expectOtherOutputs(dir);
}

// PipeWire's loop takes over three blocks: a point holds 0.2 s. PipeWire's
// ALSA plugin is unloaded when the run closes its cards, and what it leaves
// allocated can no longer be told apart from the run's own: the run's leak
// check is off here (it holds in every other run of the tool).
TEST(RenderLivePipeWire, MeasuresThroughTheServersLoop) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    TempDir dir;
    std::ofstream(dir.file("band.txt")) << testing::bandScript(10, 0.2);
    LiveRun r;
    static_cast<testing::RenderRun&>(r) =
        testing::shell(dir, "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device "
                            "\"ALSA: pipewire\" --rate 48000 --script band.txt" + std::string(kBandRun) + "band.frd" +
                            otherOutputs(dir));
    expectMeasuredBand(r, testing::slurp(dir.file("band.frd")), 48000, 10);
    expectOtherOutputs(dir);
}

// Two runs through the server's loop whose own latency differs (low latency
// and normal safety: another output fill): compared with the first, the
// second reads the loop itself (0 dB, 0 degrees), its reference aligned by the
// known latencies' difference, and the comment says so; a reference that
// records no known latency is compared as it is, and the comment says that.
TEST(RenderLivePipeWire, AReferenceFromARunOfAnotherLatencyIsAligned) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    TempDir dir;
    const std::string run = "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device "
                            "\"ALSA: pipewire\" --rate 48000 --block 512 --example 1 --sweeps 1 ";
    const testing::RenderRun first = testing::shell(dir, run + "--set safetyChanged=1 --response-frd first.frd");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string firstText = testing::slurp(dir.file("first.frd"));
    const FrdRecord record = parseFrdRecord(firstText);
    ASSERT_GT(record.latencyInPhase, 0) << firstText;
    {
        // The reference without its record.
        std::ofstream bare(dir.file("bare.frd"));
        std::istringstream in(firstText);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("* path latency", 0) != 0) bare << line << "\n";
        }
    }
    // The bare reference's note needs no second live run: the offline loopback says it too.
    const testing::RenderRun second = testing::shell(
        dir, run + "--reference first.frd --compare --response-frd aligned.frd && R --rate 48000 --block 512 "
                   "--example 1 --loopback --sweeps 1 --reference bare.frd --compare --response-frd bare-compared.frd");
    ASSERT_EQ(second.status, 0) << second.err;
    std::printf("%s%s", first.out.c_str(), second.out.c_str());
    const std::string aligned = testing::slurp(dir.file("aligned.frd"));
    const FrdRecord now = parseFrdRecord(aligned);
    ASSERT_GT(now.latencyInPhase, 0) << aligned;
    EXPECT_NE(now.latencyInPhase, record.latencyInPhase) << "the two safety levels ran the same latency";
    const testing::Errors e = testing::errorsOf(aligned, 48000, [](double) { return std::complex<double>(1, 0); });
    EXPECT_GE(e.points, 45u);
    EXPECT_LT(e.db, 1e-2) << aligned;
    EXPECT_LT(e.degrees, 0.1) << aligned;
    EXPECT_NE(aligned.find("* the reference first.frd aligned onto this path: its phase carried " +
                           std::to_string(record.latencyInPhase) + " frames of known path latency, this one " +
                           std::to_string(now.latencyInPhase)),
              std::string::npos)
        << aligned;
    EXPECT_NE(testing::slurp(dir.file("bare-compared.frd"))
                  .find("* the reference bare.frd records no known path latency: its phase may carry another path "
                        "delay"),
              std::string::npos);
}

TEST_F(RenderLive, AServerThatGoesAwayEndsTheRunWithStatusThree) {
    LiveRun r;
    std::thread run([&] {
        r = live(dir, "--live --input-device system --output-device system --rate 48000 --seconds 5");
    });
    // The run has its streams open well within this; the server then dies mid-run.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.kill();
    run.join();
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("scopelab-render: live: the device was lost during the run"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace scopelab
