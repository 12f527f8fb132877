// scopelab-render's script flags: compile, tables, readouts, --set and --at.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/popup_tables.h"
#include "tests/support/outside_table.h"
#include "tests/support/render_run.h"

namespace scopelab {
namespace {

using testing::render;
using testing::RenderRun;
using testing::slurp;
using testing::TempDir;

// Compares parts of the written JSON as text, so the layout is fixed along with the values:
// indentation, spaces and commas count.
TEST(RenderScript, TablesOfExampleTwo) {
    TempDir dir;
    const RenderRun r = render(dir, "--example 2 --blocks 1 --tables " + dir.file("t.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = slurp(dir.file("t.json"));
    // The row literals have no commas between them and join into one string, so these rows must
    // follow each other in this order from the first. The six rows that commtotal counts are
    // followed by one of zeros. The other parts may stand anywhere, and for "b2" only the key is
    // checked.
    const char* expected[] = {
        "\"commtotal\": 6,",
        "  \"rows\": [\n"
        "    [1, 5, 0, 999, 1, 0],\n"
        "    [1, 6, 1, 999, 1, 0],\n"
        "    [3, 7, 0, 999, -1, 0],\n"
        "    [3, 8, 1, 999, -1, 0],\n"
        "    [2, 0, 5, 8, 0, 0],\n"
        "    [2, 1, 6, 7, 0, 0],\n"
        "    [0, 0, 0, 0, 0, 0],\n",
        "\"bufftotal\": 9,",
        "\"names\": [\"Lch\", \"Rch\", \"ch1\", \"ch2\", \"spa\", \"L1\", \"R1\", \"L2\", \"R2\"],",
        "\"errtext\": \"\",",
        "\"spesw\": 0,",
        "\"b2\": ",
    };
    // All 100 rows are written.
    EXPECT_EQ(std::count(json.begin(), json.end(), '['), 1 + 100 + 1) << json;  // rows, all 100 rows, names
    for (const char* part : expected) EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
}

TEST(RenderScript, ScriptErrorGoesToStderrAndTheRunGoesOn) {
    TempDir dir;
    // Only the second line is in error. The names carry a byte that is not UTF-8, a tab, a valid
    // two-byte character and quotes, one for each way of writing a name checked below.
    std::ofstream(dir.file("s.txt")) << "\xff\tq=gain(Lch,2)\n\xc3\xa9 \"quote\"=sin(1,9)\n";
    const RenderRun r = render(dir, "--script " + dir.file("s.txt") + " --blocks 2 --tables " + dir.file("t.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared whole: the error appears once, although two blocks ran.
    EXPECT_EQ(r.err, "scopelab-render: sin 2nd parameter should be 1,2 or 3\n");
    EXPECT_NE(r.out.find("2 blocks"), std::string::npos);
    const std::string json = slurp(dir.file("t.json"));
    // The error empties the whole command table, including the valid gain on the first line, while
    // the names already met stay listed.
    EXPECT_NE(json.find("\"commtotal\": 0,"), std::string::npos) << json;
    // Names are written as JSON strings: escaped, and bytes that are not UTF-8 as \u00XX.
    EXPECT_NE(json.find(", \"\\u00ff\\u0009q\""), std::string::npos) << json;
    // Valid UTF-8 is written unchanged; only the quotes within the name are escaped.
    EXPECT_NE(json.find(", \"\xc3\xa9 \\\"quote\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"errtext\": \"sin 2nd parameter should be 1,2 or 3\""), std::string::npos);
}

// The documents' text, not only their values: numbers in std::to_chars'
// shortest form, DEL escaped, the trace without spaces.
TEST(RenderScript, DocumentTextKeepsItsNumberFormsAndEscapes) {
    TempDir dir;
    // The shorter notation wins: 1e-04 has five characters against six for 0.0001, and 1e+10 five
    // against eleven for 10000000000. The third gain checks that the sign of -0 survives. The
    // escape \x7f ends before the y, which is no hex digit.
    std::ofstream(dir.file("s.txt")) << "q=gain(Lch,0.0001)\nx\x7fy=gain(Rch,1e10)\nch1=gain(Lch,-0)\n";
    const RenderRun r = render(dir, "--script " + dir.file("s.txt") + " --blocks 2 --tables " + dir.file("t.json") +
                                        " --views-json " + dir.file("v.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tables = slurp(dir.file("t.json"));
    const char* expected[] = {
        "    [1, 5, 0, 999, 1e-04, 0],\n"
        "    [1, 6, 1, 999, 1e+10, 0],\n"
        "    [1, 2, 0, 999, -0, 0],\n",
        ", \"x\\u007fy\"]",
    };
    for (const char* part : expected) EXPECT_NE(tables.find(part), std::string::npos) << part << "\nin\n" << tables;
    const std::string views = slurp(dir.file("v.json"));
    // These are the digits of the float nearest to 0.1 after widening to double; a value kept as
    // double throughout would read 0.1.
    EXPECT_NE(views.find("\"ch1_scale\": 0.10000000149011612, "), std::string::npos) << views;
    EXPECT_NE(views.find("\"trace\": [[[0,160],[6,160],"), std::string::npos) << views;
}

// The whole file is compared, so there must be one row a block, numbered from 0, with six decimals
// and nothing after the last.
TEST(RenderScript, ReadoutsAfterEveryBlock) {
    TempDir dir;
    const RenderRun r = render(dir, "--blocks 3 --readouts " + dir.file("r.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir.file("r.csv")),
              "block,value1,value2,value3\n"
              "0,0.000000,0.000000,0.000000\n"
              "1,0.000000,0.000000,0.000000\n"
              "2,0.000000,0.000000,0.000000\n");
}

// Each --set depends on the ones before it: the save has to precede example 4, and the load has to
// precede the compile by "read". No --blocks is given, and 48000 / 512 = 93.75 is rounded up to
// the 94 blocks expected at the end.
TEST(RenderScript, SetRunsInOrderBeforeTheTablesAreWritten) {
    TempDir dir;
    // Saves go to Documents under --home, and the tool does not create that directory: a save
    // without it fails.
    ASSERT_EQ(mkdir(dir.file("Documents").c_str(), 0755), 0);
    // Save example 3 under a name, put example 4 in its place, load it back
    // and compile: the tables are those of example 3.
    const RenderRun r = render(dir, "--home " + dir.path() +
                                        " --set example3 --set file=eq.txt --set save --set example4 --set load"
                                        " --set read --set vol1=0.25 --set eq9=200 --set ratechanged=1"
                                        " --tables " + dir.file("t.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string saved = slurp(dir.file("Documents/eq.txt"));
    // Nine lines, as many as the commands compiled from them below.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 9);
    const std::string json = slurp(dir.file("t.json"));
    EXPECT_NE(json.find("\"commtotal\": 9,"), std::string::npos) << json;
    EXPECT_NE(json.find("    [8, 7, 5, 999, 1, 0],"), std::string::npos) << json;  // the fir1 row
    // One second at 48000 in blocks of 512.
    EXPECT_NE(r.out.find("94 blocks"), std::string::npos) << r.out;
}

// The run goes on after a failed load or save, as the window does, but its
// status says that not everything asked for was done.
TEST(RenderScript, FailedLoadOrSaveIsReportedTheRunGoesOnAndEndsWithStatusOne) {
    TempDir dir;
    // Documents does not exist in this directory, so the load fails when the file is opened.
    const RenderRun load = render(dir, "--home " + dir.path() + " --set file=none --set load --blocks 1");
    EXPECT_EQ(load.status, 1) << load.err;
    EXPECT_EQ(load.err, "scopelab-render: Cannot load \"" + dir.path() + "/Documents/none\": No such file or directory\n");
    EXPECT_NE(load.out.find("1 blocks"), std::string::npos) << load.out;
    // --at 0 is allowed and acts before the first block. The save fails because Documents is
    // missing here too.
    const RenderRun save = render(dir, "--home " + dir.path() + " --example 2 --blocks 1 --at 0:save");
    EXPECT_EQ(save.status, 1) << save.err;
    EXPECT_NE(save.err.find("Cannot save"), std::string::npos) << save.err;
}

// The number in --at counts blocks of the run's length, including those passed while stopped;
// otherwise the start at 3 could not come after a stop at 1.
TEST(RenderScript, AtFiresAfterThatManyBlocks) {
    TempDir dir;
    // Needed by the save at block 4, which would otherwise turn the status to 1.
    ASSERT_EQ(mkdir(dir.file("Documents").c_str(), 0755), 0);
    // Stopped after 1 block and started again after 3: blocks 1 and 2 do not run.
    const RenderRun r = render(dir, "--blocks 5 --at 1:stop --at 3:start --readouts " + dir.file("r.csv") +
                                        " --home " + dir.path() + " --at 4:example1 --at 4:save");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the blocks that ran are counted: 5 less the 2 passed while stopped.
    EXPECT_NE(r.out.find("3 blocks"), std::string::npos) << r.out;
    const std::string readouts = slurp(dir.file("r.csv"));
    // The header and five rows: a readout is written for the stopped blocks as well.
    EXPECT_EQ(std::count(readouts.begin(), readouts.end(), '\n'), 6);
    // No file name was set, so the save goes to "test". It holds example 1 because actions at the
    // same block run in the order given.
    EXPECT_NE(slurp(dir.file("Documents/test")).find("fresp(0.160,0)\n"), std::string::npos);
    // A compile during the run reports its error the same way.
    std::ofstream(dir.file("Documents/bad")) << "x=tg(1,0)\n";
    const RenderRun bad =
        render(dir, "--blocks 2 --home " + dir.path() + " --set file=bad --at 1:load --at 1:read");
    // A script error leaves the status at 0, unlike a failed load or save, which gives 1.
    EXPECT_EQ(bad.status, 0) << bad.err;
    EXPECT_EQ(bad.err, "scopelab-render: tg 2nd parameter should be 1,2 or 3\n");
}

TEST(RenderScript, BadControlsAreUsageErrors) {
    TempDir dir;
    // Covers unknown controls, a value too many or missing, values out of range or not fully
    // numeric, malformed or late --at, and options that exclude each other. Tags outside a popup
    // are asked for through its table, not written as fixed numbers. In "--at 999:read --blocks
    // 10" the length comes after the action, so the check has to wait for all the arguments.
    const std::string cases[] = {
        "--set nosuch", "--set read=1", "--set file", "--set vol1=1.5", "--set eq3=-1", "--set vol2=nan",
        "--set vol3=0.5x", "--set ratechanged=" + std::to_string(testing::tagOutside(popups::kSampleRate)),
        "--set sizechanged=1.5",
        "--set oscilloChanged=" + std::to_string(testing::tagOutside(popups::kOscilloscopeMode)),
        "--at 2", "--at -1:read", "--at x:read", "--at 1:nosuch", "--at 999:read --blocks 10", "--example 0",
        "--example 5", "--example 1 --script x.txt"};
    for (const std::string& args : cases) {
        const RenderRun r = render(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(r.err.rfind("scopelab-render: ", 0), 0u) << r.err;
    }
    // A usage error changes nothing: the save before it does not happen.
    ASSERT_EQ(mkdir(dir.file("Documents").c_str(), 0755), 0);
    // In a run of 5 blocks --at takes 0 to 4. Documents exists, so the save would succeed if it
    // were carried out before the last argument is checked.
    const RenderRun late = render(dir, "--home " + dir.path() + " --set example1 --set save --at 5:read --blocks 5");
    EXPECT_EQ(late.status, 2);
    EXPECT_EQ(late.err, "scopelab-render: --at 5: the run has only 5 blocks\n");
    struct stat st {};
    // stat must fail: even an empty saved file would count as a change.
    EXPECT_NE(stat(dir.file("Documents/test").c_str(), &st), 0);
    // The command line is well formed and only the file is missing, hence status 1 and not 2.
    const RenderRun missing = render(dir, "--script " + dir.file("missing.txt"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.txt"), std::string::npos);
}

}  // namespace
}  // namespace scopelab
