/*
 * Compiles scripts and checks what is left behind: table rows, buffer names, the measurement
 * switch and interval, the filter coefficients, the error text and the log. Most tests put a
 * script into the controller's text field, have it read, and then look at the tables held by the
 * network; one calls the compiler directly to see the line, kind and message it returns. State
 * carries over from one compile to the next within a controller, and several cases rely on that.
 * Sample rate and block length must therefore be set before the script is read, since the interval
 * and the filter design are computed from them during the compile. The remaining tests cover the
 * audio cycle that runs the rows and the built-in example scripts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/example_actions.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "base/system_log.h"
#include "filters/iir_design.h"
#include "script/compiler.h"
#include "script/examples.h"
#include "tests/support/fake_audio.h"
#include "tests/support/launched_controller.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;

// A table row as one comparable value. In a source place, 999 marks that the row reads no buffer
// there: `x=gain(Lch,2)` gives (1, 5, 0, 999, 2, 0), where 5 is the new name x and 0 is Lch.
// Equality is exact for the two floats too, so an expected value has to be written as the float
// that the compiler stores, such as 1.5f or -INFINITY.
struct Row {
    int32_t opcode, destination, source1, source2;
    float param1, param2;
    bool operator==(const Row&) const = default;
};

// Found by GoogleTest through the argument's namespace, so a failed comparison shows both rows as
// numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "(" << r.opcode << ", " << r.destination << ", " << r.source1 << ", " << r.source2 << ", "
              << r.param1 << ", " << r.param2 << ")";
}

// Fixture for the tests that go through the controller. A test may compile more than once on the
// same controller, and the later compile then starts from the rows the earlier one left.
struct Compiled : testing::LaunchedController {

    // Replaces the whole script text before reading it. Errors are not returned here; they show up
    // in `controls.errtext`.
    void compile(const std::string& script) {
        controls.list.setString(script);
        osc.read();
    }
    // Gathers entry i of the six parallel columns, so the order here must match the members of
    // Row. The index is not compared with `commtotal`: cases that end in an error look at rows
    // that are still in the table although the count is 0.
    Row row(int i) const {
        const CommandTable& c = osc.network().commands();
        return {c.cmnd0[i], c.cmnd1[i], c.cmnd2[i], c.cmnd3[i], c.cmnd4[i], c.cmnd5[i]};
    }
};

// The line must bring its own newline, or the copies would run together into a single line.
std::string repeated(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line;
    return s;
}

std::string manyNewNamesThenAssignment() {
    std::string s;
    char name[16];
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "n%03d", i);
        s += std::string("gain(") + name + ",1)\n";
    }
    return s + "x=gain(Lch,1)\n";
}

// "d1=sin(100,1)" to "d8=sin(100,1)": eight new destinations, buffers 5 to 12.
std::string eightNewSines() {
    std::string s;
    for (int i = 1; i <= 8; ++i) s += "d" + std::to_string(i) + "=sin(100,1)\n";
    return s;
}

// Held as a std::string because the cases append further lines to it with +.
const std::string kExample2(exampleScript(2));

// One script and the state expected after it. The cases use designated initializers, which C++
// requires in declaration order, so a new member should go where the existing cases still compile.
// An empty optional means "not checked", except for `iirFc`, where it means that the launch design
// must still be there. `errtext` and `spesw` are compared in every case, with no error and 0 as
// their defaults.
struct CompileCase {
    const char* name;
    std::string script;
    std::vector<Row> rows = {};  // rows 0.. as left in the table (in force or not)
    // Number of rows in force. An error sets it to 0 but leaves the rows already written, so
    // `rows` may well list more than this.
    int32_t commtotal;
    std::string errtext = "";
    int32_t spesw = 0;
    // Interval set by `fresp`: the first argument times rate over block length, cut to a whole
    // number. With 0.160, 96000 and 512 it is 30; with 48000 and 1024 it is 7.5, stored as 7; an
    // argument of 1 at the default settings gives 187.5, stored as 187.
    std::optional<int32_t> inten = {};
    std::optional<int32_t> bufftotal = {};
    std::vector<std::pair<int, std::string>> names = {};  // entries to check
    std::optional<int32_t> iirFc = {};  // the cut-off of the coefficient set left
    std::string before = "";            // compiled first
    // Put into the controller before the `before` script as well, so both compiles see the same
    // settings.
    int32_t rate = 96000, block = 512;
};

// The names L1, R1, L2 and R2 take buffers 5 to 8 in order of appearance. The fifth row reads 5
// and 8 (L1 and R2) and writes to 0, the left channel; the sixth reads 6 and 7 and writes to 1,
// the right channel.
const Row kExample2Rows[] = {{1, 5, 0, 999, 1, 0}, {1, 6, 1, 999, 1, 0},  {3, 7, 0, 999, -1, 0},
                             {3, 8, 1, 999, -1, 0}, {2, 0, 5, 8, 0, 0}, {2, 1, 6, 7, 0, 0}};
const std::vector<Row> kSix(std::begin(kExample2Rows), std::end(kExample2Rows));

// Built on the first call and shared afterwards. In a line the destination is numbered before the
// arguments, so `x=gain(sine,2)` gives x entry 5 and sine entry 6. The buffer limit is tested
// after the row is written: d1 to d7 take buffers 5 to 11, the row for 11 stays in the table, the
// name count is 12, and the compile then stops with no rows in force. d8 is never reached, so the
// row after it remains all zero.
const std::vector<CompileCase>& compileCases() {
    static const std::vector<CompileCase> cases = {
        {.name = "SixRowExample", .script = kExample2, .rows = kSix, .commtotal = 6, .bufftotal = 9,
         .names = {{5, "L1"}, {6, "R1"}, {7, "L2"}, {8, "R2"}}},
        {.name = "FrespAt96000And512", .script = kExample2 + "fresp(0.160,0)\n", .rows = kSix, .commtotal = 6,
         .spesw = 1, .inten = 30},
        {.name = "FrespAt48000And1024Truncates", .script = kExample2 + "fresp(0.160,0)\n", .rows = kSix,
         .commtotal = 6, .spesw = 1, .inten = 7, .rate = 48000, .block = 1024},
        {.name = "DummyDestinationsDiscardAndAddNoName", .script = "dummy=gain(Lch,1)\nmydummy2=gain(Rch,2)\n",
         .rows = {{1, 99, 0, 999, 1, 0}, {1, 99, 1, 999, 2, 0}}, .commtotal = 2, .bufftotal = 5},
        {.name = "SeventhNewDestinationWritesItsRowThenFails",
         .script = eightNewSines(),
         .rows = {{4, 5, 999, 999, 100, 1}, {4, 6, 999, 999, 100, 1}, {4, 7, 999, 999, 100, 1},
                  {4, 8, 999, 999, 100, 1}, {4, 9, 999, 999, 100, 1}, {4, 10, 999, 999, 100, 1},
                  {4, 11, 999, 999, 100, 1}, {0, 0, 0, 0, 0, 0}},
         .commtotal = 0, .errtext = "Over 10 buffers limit", .bufftotal = 12},
        {.name = "ArgumentContainingSinMakesASinRow", .script = "x=gain(sine,2)\n",
         .rows = {{4, 5, 999, 999, 0, 2}}, .commtotal = 1, .bufftotal = 7, .names = {{5, "x"}, {6, "sine"}}},
        {.name = "SinChannelOutOfRange", .script = "x=sin(440,4)\n", .rows = {{0, 0, 0, 0, 0, 0}},
         .commtotal = 0, .errtext = "sin 2nd parameter should be 1,2 or 3"},
        {.name = "SinChannelFractionPasses", .script = "x=sin(440,1.5)\n", .rows = {{4, 5, 999, 999, 440, 1.5f}},
         .commtotal = 1},
        {.name = "VolumeMinusThreePasses", .script = "x=volume(Lch,-3)\n", .rows = {{3, 5, 0, 999, -3, 0}},
         .commtotal = 1},
        {.name = "VolumeHalfFails", .script = "x=gain(Rch,2)\nx=volume(Lch,0.5)\n", .rows = {{1, 5, 1, 999, 2, 0}},
         .commtotal = 0, .errtext = "volume No should be +/-1,2 or 3"},
        {.name = "RangeTestOnADirectiveLineFails", .script = "ave(Lch,0)\nx=gain(Lch,1)\n", .commtotal = 0,
         .errtext = "ave 2nd parameter should be 1,2 or 3"},
        {.name = "IirKeepsTheFractionAndDesignsTheTruncatedCutOff", .script = "a=iir1(b,7.9)\n",
         .rows = {{6, 4, 5, 999, 7.9f, 0}}, .commtotal = 1, .names = {{5, "b"}}, .iirFc = 7},
        {.name = "LastIirLineDecidesTheCoefficients", .script = "x=iir1(Lch,1000)\ny=iir2(Rch,50)\n",
         .rows = {{6, 5, 0, 999, 1000, 0}, {7, 6, 1, 999, 50, 0}}, .commtotal = 2, .iirFc = 50},
        {.name = "LineWithoutKeywordRepeatsTheLatestRow", .script = "x=gain(Lch,2)\ny=foo(1,2)\n",
         .rows = {{1, 5, 0, 999, 2, 0}, {1, 6, 0, 999, 2, 0}}, .commtotal = 2},
        {.name = "LineWithoutKeywordRepeatsADirective", .script = "sin(100,2)\ny=foo(1,2)\n",
         .rows = {{4, 5, 999, 999, 100, 2}}, .commtotal = 1},
        {.name = "BlanksBelongToNames", .script = "Lch = gain(Rch, 1)\n", .rows = {{1, 5, 1, 999, 1, 0}},
         .commtotal = 1, .bufftotal = 6, .names = {{5, "Lch "}}},
        {.name = "KeywordsAreCaseSensitive", .script = "y=gain(Rch,3)\nx=Gain(Lch,2)\n",
         .rows = {{1, 5, 1, 999, 3, 0}, {1, 6, 1, 999, 3, 0}}, .commtotal = 2},
        {.name = "FirstLineWithoutKeywordFails", .script = "x=Gain(Lch,2)\ny=gain(Rch,3)\n", .commtotal = 0,
         .errtext = "line 1: no keyword, and no earlier line to repeat"},
        {.name = "DirectiveBeforeAnAssignmentIsCompiled", .script = "fresp(1,0)\nLch=gain(Rch,2)\n",
         .rows = {{1, 0, 1, 999, 2, 0}}, .commtotal = 1, .spesw = 1, .inten = 187},
        {.name = "OnlyOneDirectiveAfterTheLastAssignment", .script = "Lch=gain(Rch,2)\nfresp(1,0)\nfresp(2,0)\n",
         .rows = {{1, 0, 1, 999, 2, 0}}, .commtotal = 1, .spesw = 1, .inten = 187},
        {.name = "BlankLineAfterTheLastAssignmentEndsTheCompile", .script = "Lch=gain(Rch,2)\n\nfresp(1,0)\n",
         .rows = {{1, 0, 1, 999, 2, 0}}, .commtotal = 1, .spesw = 0},
        {.name = "LineBeginningWithEqualsIsADirectiveAndTheLast",
         .script = "=gain(Rch,2)\nLch=gain(Lch,3)\n", .rows = kSix, .commtotal = 6, .bufftotal = 5,
         .before = kExample2},
        {.name = "EmptyScriptKeepsTheRowsInForce", .script = "", .rows = kSix, .commtotal = 6, .spesw = 0,
         .inten = 30, .bufftotal = 5, .names = {{5, ""}}, .before = kExample2 + "fresp(0.160,0)\n"},
        {.name = "LastLineWithoutNewlineCounts", .script = "x=gain(Lch,2)\nLch=gain(Rch,3)",
         .rows = {{1, 5, 0, 999, 2, 0}, {1, 0, 1, 999, 3, 0}}, .commtotal = 2},
        {.name = "LastDirectiveWithoutNewlineCounts", .script = "Lch=gain(Rch,3)\nfresp(1,0)",
         .rows = {{1, 0, 1, 999, 3, 0}}, .commtotal = 1, .spesw = 1, .inten = 187},
        {.name = "BlankDirectiveLinesAreSkipped", .script = "x=gain(Lch,2)\n\n  \t\ny=gain(Rch,3)\n",
         .rows = {{1, 5, 0, 999, 2, 0}, {1, 6, 1, 999, 3, 0}}, .commtotal = 2},
        {.name = "AssignmentWithoutArgumentsFails", .script = "x=gain(Lch,2)\ny=gain Rch 3\nz=gain(Rch,1)\n",
         .rows = {{1, 5, 0, 999, 2, 0}}, .commtotal = 0, .errtext = "line 2: expected name=keyword(first,second)",
         .bufftotal = 6},
        {.name = "ArgumentsOutOfOrderFail", .script = "x=gain)Lch,2(\n", .commtotal = 0,
         .errtext = "line 1: expected name=keyword(first,second)", .bufftotal = 5},
        {.name = "DirectiveWithoutArgumentsFails", .script = "just a note\nx=gain(Lch,2)\n", .commtotal = 0,
         .errtext = "line 1: expected keyword(first,second)"},
        {.name = "HundredRowsFit", .script = repeated("Lch=gain(Rch,1)\n", 100), .commtotal = 100},
        {.name = "RowHundredAndOneFails", .script = repeated("Lch=gain(Rch,1)\n", 101), .commtotal = 0,
         .errtext = "line 101: more than 100 rows"},
        {.name = "NameHundredAndOneFails", .script = manyNewNamesThenAssignment(), .commtotal = 0,
         .errtext = "line 96: more than 100 buffer names", .bufftotal = 100},
        {.name = "ErrorKeepsWhatEarlierLinesSet",
         .script = "x=gain(Lch,2)\nfresp(1,0)\ny=iir1(Rch,300)\nz=tg(1,9)\nw=gain(Lch,1)\n",
         .rows = {{1, 5, 0, 999, 2, 0}, {6, 6, 1, 999, 300, 0}}, .commtotal = 0,
         .errtext = "tg 2nd parameter should be 1,2 or 3", .spesw = 1, .inten = 187, .bufftotal = 8,
         .iirFc = 300},
        {.name = "HugeNumbersSaturate", .script = "fresp(1e30,0)\nx=iir1(Lch,1e30)\n",
         .rows = {{6, 5, 0, 999, 1e30f, 0}}, .commtotal = 1, .spesw = 1, .inten = INT32_MAX, .iirFc = INT32_MAX},
        // The sweep reads the returning buffer and the length asked for (0: the default).
        {.name = "SweepRowNamesItsReturningBuffer", .script = "Sweep=expsweep(Lch,0)\nLch=gain(Sweep,1)\n",
         .rows = {{17, 5, 0, 999, 0, 0}, {1, 0, 5, 999, 1, 0}}, .commtotal = 2},
        {.name = "SweepOverTheMemoryBoundIsRefused", .script = "Sweep=expsweep(Rch,8388608)\nLch=gain(Sweep,1)\n",
         .commtotal = 0, .errtext = "line 1: sweep: 8381436 samples and their tail need 541 MiB, more than the 512 MiB a sweep may hold",
         .bufftotal = 6},
        {.name = "SweepOfABadLengthIsRefused", .script = "Sweep=expsweep(Lch,-5)\n", .commtotal = 0,
         .errtext = "line 1: sweep: the length must be 1024 to 536870912 samples", .bufftotal = 6},
        {.name = "HugeNegativeNumbersSaturate", .script = "fresp(-1e30,0)\nx=gain(Lch,-1e99)\n",
         .rows = {{1, 5, 0, 999, -INFINITY, 0}}, .commtotal = 1, .spesw = 1, .inten = INT32_MIN},
    };
    return cases;
}

// GoogleTest picks this up by its name and signature and labels a failing case with its short
// name, not with a dump of the whole structure.
void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.name; }

// The parameter's base first: behind the controller (megabytes of fixed
// arrays) its offset is one UndefinedBehaviorSanitizer's type check takes
// for a broken object.
class CompileCases : public ::testing::WithParamInterface<CompileCase>, public Compiled {};

// Runs one case in a fixed order: settings, the optional earlier script, then the script under
// test.
TEST_P(CompileCases, LeavesTheTablesAsExpected) {
    const CompileCase& c = GetParam();
    testing::ControllerSeam::switches(osc).smplrate = c.rate;
    testing::ControllerSeam::switches(osc).samples = c.block;
    // The earlier script has to compile cleanly; otherwise the rows it is meant to leave behind
    // would be missing, and the checks below would fail for the wrong reason.
    if (!c.before.empty()) {
        compile(c.before);
        ASSERT_EQ(controls.errtext.stringValue(), "");
    }
    // A leftover text shows that a successful compile clears the message, which an initially empty
    // field could not show.
    controls.errtext.setStringValue("stale");
    compile(c.script);
    EXPECT_EQ(controls.errtext.stringValue(), c.errtext);
    EXPECT_EQ(osc.network().commands().commtotal, c.commtotal);
    // Goes by the rows listed in the case, not by the count in force, so rows left after an error
    // are checked too. A case without rows, such as the hundred-row one, checks only the count.
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(row(static_cast<int>(i)), c.rows[i]) << "row " << i;
    EXPECT_EQ(osc.network().spesw(), c.spesw);
    if (c.inten) {
        EXPECT_EQ(osc.network().inten(), *c.inten);
    }
    if (c.bufftotal) {
        EXPECT_EQ(osc.network().names().bufftotal, *c.bufftotal);
    }
    // Compares only the listed entries. An expected empty name at entry 5 shows that the names of
    // the earlier script were cleared, even though its rows were kept.
    for (const auto& [index, name] : c.names) EXPECT_EQ(osc.network().names().bufd0[index], name) << "entry " << index;
    // Without an IIR line the launch design (10 Hz at 96000) stays.
    const IirCoefficients expected = c.iirFc ? designIirLowpass(*c.iirFc, c.rate) : designIirLowpass(10, 96000);
    // Compared without a tolerance, since the compile must end with the very design that
    // `designIirLowpass` gives for the expected cut-off: 7 for an argument of 7.9, and 50 when a
    // line with 1000 is followed by one with 50.
    EXPECT_EQ(osc.network().coefficients().a1, expected.a1);
    EXPECT_EQ(osc.network().coefficients().a2, expected.a2);
    EXPECT_EQ(osc.network().coefficients().b0, expected.b0);
    EXPECT_EQ(osc.network().coefficients().b1, expected.b1);
    EXPECT_EQ(osc.network().coefficients().b2, expected.b2);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Script, CompileCases, ::testing::ValuesIn(compileCases()),
                         [](const ::testing::TestParamInfo<CompileCase>& info) { return info.param.name; });

// What the compiler itself returns: the line it stopped at (from 1, as the
// message counts), the kind of error and the message, for each kind of error.
TEST(CompileResults, NameTheLineTheCompilerStoppedAt) {
    const std::string eightSines = eightNewSines();
    struct Case {
        std::string script;
        int32_t line;
        CompileCode code;
        std::string message;
    };
    const Case cases[] = {
        {"x=gain(Lch,2)\nfresp(1,0)\n", 0, CompileCode::kNone, ""},
        // The seventh new destination is buffer 11; the sixth new name is not yet too many.
        {eightSines, 7, CompileCode::kTooManyBuffers, "Over 10 buffers limit"},
        // "dummy" takes no buffer but is a line.
        {"dummy=sin(1,1)\n" + eightSines, 8, CompileCode::kTooManyBuffers, "Over 10 buffers limit"},
        {"x=Gain(Lch,2)\ny=gain(Rch,3)\n", 1, CompileCode::kNothingToRepeat,
         "line 1: no keyword, and no earlier line to repeat"},
        {"x=gain(Lch,2)\ny=gain Rch 3\nz=gain(Rch,1)\n", 2, CompileCode::kMalformedLine,
         "line 2: expected name=keyword(first,second)"},
        // Blank lines are skipped but counted.
        {"x=gain(Lch,2)\n\njust a note\ny=gain(Rch,1)\n", 3, CompileCode::kMalformedLine,
         "line 3: expected keyword(first,second)"},
        {repeated("Lch=gain(Rch,1)\n", 101), 101, CompileCode::kTooManyRows, "line 101: more than 100 rows"},
        {manyNewNamesThenAssignment(), 96, CompileCode::kTooManyNames, "line 96: more than 100 buffer names"},
        {"a=sin(100,1)\nb=sin(200,4)\n", 2, CompileCode::kChannelOutOfRange, "sin 2nd parameter should be 1,2 or 3"},
        {"ave(Lch,0)\nx=gain(Lch,1)\n", 1, CompileCode::kChannelOutOfRange, "ave 2nd parameter should be 1,2 or 3"},
        // "sine" contains "sin": the row is a sine whose channel is 9.
        {"x=gain(Lch,1)\ny=gain(sine,9)\n", 2, CompileCode::kChannelOutOfRange,
         "sin 2nd parameter should be 1,2 or 3"},
        {"a=volume(Lch,-2)\nb=volume(Lch,-3.5)\n", 2, CompileCode::kSliderOutOfRange,
         "volume No should be +/-1,2 or 3"},
        {"x=gain(Lch,2)\ny=tg(1,7)", 2, CompileCode::kChannelOutOfRange, "tg 2nd parameter should be 1,2 or 3"},
        // The sweep's check (below) refuses what it cannot make; the line stops the compile.
        {"x=gain(Lch,2)\ns=expsweep(Lch,0)\nt=expsweep(Lch,5e6)\n", 3, CompileCode::kSweepRefused,
         "line 3: sweep: too long"},
    };
    const SweepCheck check = [](float length) { return length > 1e6f ? std::string("sweep: too long") : std::string(); };
    // Log output is dropped during the loop. The checks below are EXPECT, not ASSERT, so a failed
    // one does not leave the test before the capture is taken off again.
    setSystemLogCapture([](std::string_view) {});
    for (const Case& c : cases) {
        // New tables for each script, so that nothing left by the previous one can affect the
        // result. The fixed names have to be entered by hand here, because no controller does it;
        // they take entries 0 to 4, and new names start at 5.
        BufferNameTable names;
        names.setFixedNames();
        CommandTable commands;
        int32_t spesw = 0, inten = 0;
        CompileTarget target{names, commands, spesw, inten, 96000, 512, nullptr};
        const CompileResult result = compileScript(c.script, target, check);
        EXPECT_EQ(result.line, c.line) << c.script;
        EXPECT_EQ(result.code, c.code) << c.script;
        EXPECT_EQ(result.message, c.message) << c.script;
        // `ok()` has to agree with the code, so a caller may test either.
        EXPECT_EQ(result.ok(), c.code == CompileCode::kNone) << c.script;
    }
    setSystemLogCapture(nullptr);
}

// For an assignment the log holds the destination's entry, the body with its two arguments, an
// entry for each argument that names a buffer, and the destination number. The number 1 in the
// first line gets no entry, and neither does `dummy`, whose row ends with buffer 99. The whole
// list is compared, so an extra line or a changed order fails as well.
TEST_F(Compiled, WritesTheThreeLogLinesInOrder) {
    compile("L1=gain(Lch,1)\ndummy=add(L1,Rch)\n");
    const std::vector<std::string> expected = {
        "*****************************buffer=L1 No=5",
        "gain(Lch,1)\n p1=Lch p2=1",
        "*****************************buffer=Lch No=0",
        "--------buffer No=5",
        "add(L1,Rch)\n p1=L1 p2=Rch",
        "*****************************buffer=L1 No=5",
        "*****************************buffer=Rch No=1",
        "--------buffer No=99",
    };
    EXPECT_EQ(logLines, expected);
}

// The cycle runs what a compile leaves, error or not: with no operator the
// row writes its current result in place of the left input.
TEST_F(Compiled, EveryCompileIsHandedToTheCycle) {
    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    auto runBlock = [&] {
        // Copies, because the cycle may write its result over its input, and `left` must stay
        // intact as the reference for the comparisons.
        std::vector<float> l = left, r = right;
        library.lastInput->deliver(l, r);
        return library.lastOutput->pushedLeft;
    };
    // With the launch state the left channel passes through unchanged, which gives the later
    // checks their baseline.
    ASSERT_EQ(runBlock(), left);
    compile("Lch=gain(Rch,2)\n");
    EXPECT_NE(runBlock(), left);
    // The first line is the same one that changed the output just before. Channel 7 on the second
    // line is out of range, so the count drops to 0 and the left input passes through again: the
    // failed compile has replaced the working one.
    compile("Lch=gain(Rch,2)\nx=sin(1,7)\n");
    EXPECT_EQ(runBlock(), left);
}

// The counts tell the two scripts apart: example 2 has six rows and nine names, while example 4
// would give eight rows.
TEST_F(Compiled, LoadingAnExampleDoesNotCompileIt) {
    compile(kExample2);
    osc.example4();
    EXPECT_EQ(controls.list.string(), exampleScript(4));
    EXPECT_EQ(osc.network().commands().commtotal, 6);
    EXPECT_EQ(osc.network().names().bufftotal, 9);
}

TEST(Examples, EveryExampleHasItsLinesEachEndingInANewlineAndCompiles) {
    // Indexed by example number minus one, so both arrays and the switch below must grow together
    // with `kExampleCount`. Example 1 has one line more than it has rows: its directive, which
    // sets the interval to 30.
    const int lines[] = {10, 6, 9, 8};
    const int rows[] = {9, 6, 9, 8};
    for (int n = 1; n <= kExampleCount; ++n) {
        const std::string_view script = exampleScript(n);
        // Must stop the test here, since `back()` below is undefined for an empty view.
        ASSERT_FALSE(script.empty());
        EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), lines[n - 1]) << n;
        EXPECT_EQ(script.back(), '\n');
        // Blank lines are kept out because one that follows the last assignment ends the compile,
        // and a directive after it would be ignored.
        EXPECT_EQ(script.find("\n\n"), std::string_view::npos);
        FakeLibrary library;
        WindowControls controls;
        // A new controller for each example, so that no count can come from the one before.
        Oscilloscope osc = testing::makeController(library, controls);
        setSystemLogCapture([](std::string_view) {});
        osc.applicationDidFinishLaunching();
        switch (n) {
            case 1: osc.example1(); break;
            case 2: osc.example2(); break;
            case 3: osc.example3(); break;
            default: osc.example4(); break;
        }
        EXPECT_EQ(controls.list.string(), script);
        osc.read();
        setSystemLogCapture(nullptr);
        EXPECT_EQ(controls.errtext.stringValue(), "") << n;
        EXPECT_EQ(osc.network().commands().commtotal, rows[n - 1]) << n;
        if (n == 1) {
            EXPECT_EQ(osc.network().spesw(), 1);
            EXPECT_EQ(osc.network().inten(), 30);
        }
    }
    // Numbers just outside 1 to 4 give an empty script.
    EXPECT_TRUE(exampleScript(0).empty());
    EXPECT_TRUE(exampleScript(5).empty());
}

// The one list the window's buttons and the tool's controls are made from:
// numbered 1..n, named after the controller's actions, each reaching its script.
TEST_F(Compiled, TheExampleListNamesEachExampleAndItsAction) {
    int number = 0;
    for (const ExampleInfo& e : kExamples) {
        EXPECT_EQ(e.number, ++number);
        EXPECT_EQ(e.action, "example" + std::to_string(e.number));
        EXPECT_FALSE(e.title.empty());
        EXPECT_FALSE(e.about.empty());
        // Overwrites the previous example's text, so an action that did nothing would be noticed.
        controls.list.setString("x\n");
        putExample(osc, e.number);
        EXPECT_EQ(controls.list.string(), exampleScript(e.number)) << e.title;
    }
    // A number past the end must leave the text alone, so the field still holds the last script
    // put there by the loop.
    putExample(osc, kExampleCount + 1);
    EXPECT_EQ(controls.list.string(), exampleScript(kExampleCount));
}

}  // namespace
}  // namespace scopelab
