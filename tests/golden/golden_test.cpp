// scopelab-render's outputs compared with golden files recorded from an
// earlier build: every run of goldenRuns() must write the same files.
//
// With SCOPELAB_RECORD_GOLDENS=1 in the environment the test records the
// golden files instead (scripts/record-goldens.sh), replacing each run's folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/golden/golden_runs.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab::golden {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Only the exact value "1" records; an unset variable, "0" or "true" leaves the test comparing.
bool recording() {
    const char* v = std::getenv("SCOPELAB_RECORD_GOLDENS");
    return v && std::string(v) == "1";
}

// Copies args with each "@/" replaced by the folder and a slash: with folder "/tmp/t", "-i
// @/input.wav" becomes "-i /tmp/t/input.wav". The extra ++i steps over the slash that the match
// took in.
std::string inFolder(const std::string& args, const std::string& folder) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args.compare(i, 2, "@/") == 0) {
            out += folder + "/";
            ++i;
        } else {
            out += args[i];
        }
    }
    return out;
}

class GoldenTest : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenTest, WritesItsGoldenFiles) {
    const GoldenRun& run = GetParam();
    TempDir dir;
    fs::create_directories(dir.file("home/Documents"));
    ASSERT_TRUE(writeGoldenInput(dir.file("input.wav")));
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the render starts.
    if (!run.script.empty()) std::ofstream(dir.file("script.txt"), std::ios::binary) << run.script;
    const testing::RenderRun r = testing::render(dir, inFolder(run.args, dir.path()));
    // A failed render ends the test here, before the recording branch can remove the run's
    // existing golden folder.
    ASSERT_EQ(r.status, 0) << "run " << run.name << ": scopelab-render " << run.args << "\n" << r.err;

    const fs::path golden = fs::path(SCOPELAB_GOLDEN_DIR) / run.name;
    if (recording()) {
        // Emptied first, so that a file the run no longer lists does not linger among the goldens.
        fs::remove_all(golden);
        fs::create_directories(golden);
    }
    for (const GoldenOutput& output : run.outputs) {
        // Goldens lie flat in the run's folder, so two outputs of one run need different last
        // parts even when they sit in different subfolders.
        const std::string name = fs::path(output.file).filename().string();
        const std::string label = "run " + run.name + ", file " + name + ": ";
        if (!fs::exists(dir.file(output.file))) {
            ADD_FAILURE() << label << "not written by scopelab-render " << run.args;
            continue;
        }
        const std::string now = goldenForm(output.form, testing::slurp(dir.file(output.file)));
        // A sound file's golden is text rather than audio, so "out.wav" is kept as "out.wav.txt".
        const fs::path goldenFile = golden / (output.form == Form::kWav ? name + ".txt" : name);
        if (recording()) {
            std::ofstream(goldenFile, std::ios::binary) << now;
            continue;
        }
        if (!fs::exists(goldenFile)) {
            ADD_FAILURE() << label << "no golden file " << goldenFile.string()
                          << "; record the goldens with scripts/record-goldens.sh";
            continue;
        }
        const std::string d = difference(output.form, testing::slurp(goldenFile.string()), now);
        EXPECT_TRUE(d.empty()) << label << "differs from " << goldenFile.string() << "\n" << d;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and no duplicates, so run
// names must keep to that.
INSTANTIATE_TEST_SUITE_P(Runs, GoldenTest, ::testing::ValuesIn(goldenRuns()),
                         [](const ::testing::TestParamInfo<GoldenRun>& info) { return info.param.name; });

}  // namespace
}  // namespace scopelab::golden
