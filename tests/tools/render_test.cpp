// scopelab-render as a black box: real files in, real files out.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/popup_tables.h"
#include "tests/support/outside_table.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::render;
using testing::RenderRun;
using testing::StereoSignal;
using testing::TempDir;

// The parameters are a sample rate and a block length, in that order; the test unpacks them by
// position, so the order must match the generators given to Combine below.
class Passthrough : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Passthrough, NoScriptReproducesTheInputSampleForSample) {
    const auto [rate, block] = GetParam();
    TempDir dir;
    // Not a whole number of blocks, so the last block is partly past the end.
    const StereoSignal in = testing::makeTestSignal(rate, 3 * block + 100, static_cast<uint32_t>(rate + block));
    ASSERT_TRUE(testing::writeWav(dir.file("x.wav"), in));
    const RenderRun r = render(dir, "--rate " + std::to_string(rate) + " --block " + std::to_string(block) + " --input " +
                                  dir.file("x.wav") + " --output " + dir.file("y.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    StereoSignal out;
    ASSERT_TRUE(testing::readSound(dir.file("y.wav"), out));
    EXPECT_EQ(out.rate, rate);
    // Vector equality compares lengths as well as samples. The output must therefore end with the
    // input, at 3 * block + 100 samples, although the run works in whole blocks; padding left from
    // the last block would fail here.
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    // 3 * block + 100 samples need a fourth block: at a length of 512 that is 1636 samples, or 3.2
    // blocks.
    EXPECT_NE(r.out.find("4 blocks"), std::string::npos) << r.out;
}

// Both lists come from the popup tables, so a rate or length added there is tested in every
// pairing without a change here.
INSTANTIATE_TEST_SUITE_P(EveryRateAndBlock, Passthrough,
                         ::testing::Combine(::testing::ValuesIn(popups::kSampleRate.values()),
                                            ::testing::ValuesIn(popups::kBlockLength.values())));

TEST(Render, DefaultRunIsOneSecondOfSilence) {
    TempDir dir;
    const RenderRun r = render(dir, "--output " + dir.file("y.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    StereoSignal out;
    ASSERT_TRUE(testing::readSound(dir.file("y.wav"), out));
    EXPECT_EQ(out.rate, 96000);
    // With no input to set the length, the output keeps its last block whole: 96256 samples, not
    // 96000.
    EXPECT_EQ(out.left.size(), 188u * 512u);  // 96000 / 512 rounded up
    // ASSERT stops at the first sample that isn't zero, where EXPECT could print a failure for
    // each of thousands.
    for (float v : out.left) ASSERT_EQ(v, 0.0f);
    EXPECT_NE(r.out.find("188 blocks"), std::string::npos);
    EXPECT_NE(r.out.find("real time"), std::string::npos);
}

TEST(Render, SecondsAreRoundedUpToWholeBlocksAndLogCopiesToStderr) {
    TempDir dir;
    const RenderRun r = render(dir, "--rate 48000 --block 1024 --seconds 0.05 --loopback --log");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 blocks"), std::string::npos) << r.out;  // 2400 samples: 3 blocks of 1024
    EXPECT_NE(r.err.find("SMPL=1"), std::string::npos) << r.err;
}

TEST(Render, UnreadableInputsAndOutputsFailWithOneLineNamingTheFile) {
    TempDir dir;
    std::ofstream(dir.file("corrupt.wav")) << "RIFF\x10\0\0\0WAVEjunkjunkjunk";
    struct Case { std::string args; std::string named; } cases[] = {
        {"--input " + dir.file("missing.wav"), "missing.wav"},
        {"--input " + dir.file("corrupt.wav"), "corrupt.wav"},
        {"--output " + dir.file("no/such/folder/y.wav"), "y.wav"},
    };
    for (const auto& c : cases) {
        const RenderRun r = render(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // The first newline must also be the last character, so the message is exactly one
        // finished line. Empty text would pass too, since npos equals 0 - 1 in size_t; the search
        // for the file name above rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(Render, UsageErrorsExitWithStatusTwo) {
    TempDir dir;
    // The last two entries pair options that exclude each other. No a.wav exists in the folder, so
    // status 2 rather than 1 also shows that the conflict is reported ahead of the missing file.
    const std::string cases[] = {"--rate " + std::to_string(testing::valueOutside(popups::kSampleRate)),
                                 "--block " + std::to_string(testing::valueOutside(popups::kBlockLength)),
                                 "--frobnicate", "--blocks -1", "--seconds nan", "--input a.wav --loopback",
                                 "--blocks 2 --seconds 1"};
    for (const std::string& args : cases) {
        const RenderRun r = render(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
}

}  // namespace
}  // namespace scopelab
