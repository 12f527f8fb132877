// A stall of 0.3 s in the middle of the last sweep a live run of the tool
// asks for, example 1 calibrated after the first complete sweep, through the
// private PipeWire stack: the process is stopped (SIGSTOP) and let go again
// (SIGCONT), so that every callback of its cards stalls at once and the
// server's periods run on without it. With --retake the flagged points are
// measured again and merged into the response; without, the run says which
// points are missing and exits with status 4.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "export/frd_file.h"
#include "measure/response_curve.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::TempDir;

// Example 1 at 48000/512 through PipeWire: 50 points of 16 blocks, 8.53 s a
// sweep, after a partial sweep at start-up of about as long. Calibrated after
// the first complete sweep; three complete sweeps asked for; the stall falls
// in the middle of the third (about 29.7 s after the start).
testing::RenderRun stalledRun(const TempDir& dir, int retake) {
    const std::string run = "ASAN_OPTIONS=detect_leaks=0 R --live --input-device \"ALSA: pipewire\" --output-device "
                            "\"ALSA: pipewire\" --rate 48000 --example 1 --at-sweep 1:cal --sweeps 3 --retake " +
                            std::to_string(retake) + " --response-frd r.frd --views-json v.json";
    return testing::shell(dir, run + " & p=$!; sleep 29.5; kill -STOP $p; sleep 0.3; kill -CONT $p; wait $p");
}

TEST(RenderLivePipeWire, AStallMidSweepIsRetakenOrNamedWithStatusFour) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    {
        TempDir dir;
        const testing::RenderRun r = stalledRun(dir, 3);
        const std::string frd = testing::slurp(dir.file("r.frd"));
        ASSERT_EQ(r.status, 0) << r.err << r.out << frd;
        std::printf("--retake 3:\n%s%s", r.out.c_str(), frd.substr(0, frd.find("\n10.")).c_str());
        // Every point, calibrated: a cable reads 0 dB and 0 degrees.
        const Result<ResponseCurve> read = parseFrd(frd);
        ASSERT_TRUE(read.ok()) << read.message();
        const ResponseCurve& curve = *read;
        EXPECT_EQ(curve.size(), 50u) << frd;
        for (const ResponseRow& row : curve) {
            EXPECT_NEAR(row.db, 0.0, 1e-3) << row.hz << "\n" << frd;
            EXPECT_NEAR(row.degrees, 0.0, 1e-2) << row.hz << "\n" << frd;
        }
        EXPECT_NE(frd.find("calibration on\n"), std::string::npos) << frd;
        // The stall touched the third complete sweep, sweep 4 of those begun
        // (the partial one at start-up is sweep 1); the retake is sweep 5.
        EXPECT_NE(frd.find("* points: sweeps 4 and 5 merged, 50 points\n"), std::string::npos) << frd;
        EXPECT_NE(r.out.find("; the first was sweep 2, the last sweep 5 (sweeps are numbered as they begin, from 1)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the response: sweeps 4 and 5 merged, 50 points"), std::string::npos) << r.out;
        EXPECT_NE(frd.find("earlier sweeps touched by dropouts: 4 ("), std::string::npos) << frd;
    }
    {
        TempDir dir;
        const testing::RenderRun r = stalledRun(dir, 0);
        const std::string frd = testing::slurp(dir.file("r.frd"));
        EXPECT_EQ(r.status, 4) << r.err << r.out << frd;
        std::printf("\n--retake 0:\n%s%s", r.out.c_str(), r.err.c_str());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m,
                                      std::regex(R"(the response was written with (\d+) points flagged after 0 )"
                                                 R"(retakes \(--retake 0\): points (\d+) to 49 \()")))
            << r.err;
        const int flagged = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), 50 - flagged) << r.err;
        EXPECT_NE(frd.find("* points: the latest complete sweep, " + std::to_string(50 - flagged) + " points\n"),
                  std::string::npos)
            << frd;
        EXPECT_NE(r.out.find("; the first was sweep 2, the last sweep 4 (sweeps are numbered as they begin, from 1)"), std::string::npos) << r.out;
        EXPECT_NE(frd.find("sweep 4: "), std::string::npos) << frd;
    }
}

}  // namespace
}  // namespace scopelab
