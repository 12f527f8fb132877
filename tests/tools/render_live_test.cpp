// scopelab-render --live on a dummy JACK server: real time, devices by name,
// sound-file mode, and the usage errors of the live flags.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/jack_server.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::TempDir;

struct LiveRun {
    int status = -1;
    std::string out, err;
    long long blocks = -1;
    double wall = 0;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

LiveRun live(const TempDir& dir, const std::string& args) {
    const std::string command = std::string(SCOPELAB_RENDER_PATH) + " " + args + " >" + dir.file("stdout") +
                                " 2>" + dir.file("stderr") + " </dev/null";
    LiveRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir.file("stdout"));
    r.err = slurp(dir.file("stderr"));
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"((\d+) blocks, [0-9.]+ s of audio, ([0-9.]+) s wall)"))) {
        r.blocks = std::stoll(m[1]);
        r.wall = std::stod(m[2]);
    }
    return r;
}

TEST(RenderLiveFlags, DevicesNeedLiveAndLiveExcludesFileOutputs) {
    TempDir dir;
    for (const char* args : {"--input-device x", "--output-device x", "--live --loopback", "--live --output y.wav"}) {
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

}  // namespace
}  // namespace scopelab
