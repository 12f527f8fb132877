// A Stop and a Start within one live run of the tool, example 1 calibrated
// after the first complete sweep, through the private PipeWire stack and
// through a dummy JACK server: the calibration reference keeps applying where
// the restart changed only the path latency the program knows (moved onto the
// new path by that much, and the FRD's comment says so), and the cable reads
// 0 dB and 0 degrees after it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "export/frd_file.h"
#include "measure/response_curve.h"
#include "tests/support/jack_server.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::TempDir;

// Stopped and started again right after the second complete sweep (with the
// safety level changed in between, or not); the third complete sweep is the
// one written. --retake 1 measures again the points the restart cut (those of
// the sweep it fell in).
std::string restartedRun(const std::string& whileStopped) {
    return " --rate 48000 --block 512 --example 1 --at-sweep 1:cal --at-sweep 2:stop " + whileStopped +
           " --at-sweep 2:start --sweeps 3 --retake 1 --response-frd r.frd";
}

// The frames of "* path latency known to the program: N frames" in `frd`; -1 when none.
long long knownLatencyOf(const std::string& frd) {
    std::smatch m;
    static const std::regex line(R"(\n\* path latency known to the program: (\d+) frames)");
    return std::regex_search(frd, m, line) ? std::stoll(m[1]) : -1;
}

TEST(RenderLivePipeWire, AStopAndStartKeepsTheCalibrationWhereOnlyTheKnownLatencyChanged) {
    struct Case {
        const char* what;
        bool jack;
        const char* devices;
        const char* whileStopped;
        bool latencyChanges;  // the restart surely changes the known latency
    };
    const char* pipewire = "--input-device \"ALSA: pipewire\" --output-device \"ALSA: pipewire\"";
    const char* jackSystem = "--input-device system --output-device system";
    const Case cases[] = {
        {"PipeWire, restarted", false, pipewire, "", false},
        {"PipeWire, restarted at low latency", false, pipewire, "--at-sweep 2:safetyChanged=1", true},
        {"JACK, restarted", true, jackSystem, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<testing::PipeWireStack> stack;
        std::unique_ptr<testing::JackServer> jack;
        if (c.jack) {
            jack = std::make_unique<testing::JackServer>(48000, 512);
            ASSERT_TRUE(jack->ready());
        } else {
            stack = std::make_unique<testing::PipeWireStack>();
            ASSERT_TRUE(stack->ready()) << stack->failure();
        }
        TempDir dir;
        // On JACK the loop is the run's output port into its input port,
        // wired again whenever the restart gives its ports back.
        std::atomic<bool> done{false};
        std::thread wire([&] {
            while (jack && !done.load()) {
                jack->connect("scopelab:out_0", "scopelab:in_0");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const testing::RenderRun r = testing::shell(
            dir, "ASAN_OPTIONS=detect_leaks=0 R --live " + std::string(c.devices) + restartedRun(c.whileStopped));
        done.store(true);
        wire.join();
        const std::string frd = testing::slurp(dir.file("r.frd"));
        std::printf("%s:\n%s%s%s\n", c.what, r.out.c_str(), r.err.c_str(), frd.substr(0, frd.find("\n10.")).c_str());
        ASSERT_EQ(r.status, 0) << r.err << r.out << frd;
        // Every point, calibrated: the cable reads 0 dB and 0 degrees.
        const Result<ResponseCurve> read = parseFrd(frd);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(read->size(), 50u) << frd;
        for (const ResponseRow& row : *read) {
            EXPECT_NEAR(row.db, 0.0, 1e-3) << row.hz << "\n" << frd;
            EXPECT_NEAR(row.degrees, 0.0, 1e-2) << row.hz << "\n" << frd;
        }
        // Aligned, and said, exactly where the known latency moved.
        std::smatch m;
        const bool aligned = std::regex_search(
            frd, m,
            std::regex(R"(calibration on \(the reference aligned by (-?\d+) frames of known path latency: a )"
                       R"(dropout or a restart changed it, nothing else\)\n)"));
        if (c.latencyChanges) {
            EXPECT_TRUE(aligned) << frd;
        }
        if (aligned) {
            EXPECT_NE(std::stoll(m[1]), 0) << frd;
        } else {
            EXPECT_NE(frd.find("calibration on\n"), std::string::npos) << frd;
        }
        EXPECT_GT(knownLatencyOf(frd), 0) << frd;
    }
}

}  // namespace
}  // namespace scopelab
