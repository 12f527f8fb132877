// scopelab-render --limits and --results-json on the loopback: the exit
// statuses and their precedence, the verdict in the FRD's comments with its
// number rows unchanged, every results file valid against
// docs/results.schema.json (checked by the jsonschema library), and its
// numbers printed as the FRD and the distortion file print them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"
#include "tests/tools/results_files.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

// Runs the renderer through a shell in a temporary directory and judges it by exit status, printed
// text and the files it leaves. Each test first writes the limits files with writeLimits(), since
// the command lines name them relative to that directory. The tests then cover the exit statuses,
// the FRD comments, the results file's numbers rebuilt as text rows, and the schema. The trailing
// space lets further options be appended; as a plain char pointer, it needs a std::string operand
// before + can join it to a literal.
constexpr const char* kRun = "--example 1 --loopback --sweeps 1 ";

// The loopback reads 0 dB; these limits hold it, fail it at the point of
// 1152.1 Hz alone (a notch of the lower bound there), or lie above its range.
constexpr const char* kWithin = "* flat\n10 -0.5 0.5\n40000 -0.5 0.5\nthd\n10 0.001\n40000 0.001\n";
// If the lower limit runs straight between its points, it stands at 0.5 - 0.1 * 1.5 = 0.35 dB at
// 1152.1 Hz, above the loopback's 0 dB, so that point fails. Moving the 1152 or 1153 entry can
// change which points fail, and the tests expect exactly one.
constexpr const char* kOnePoint = "10 -1 1\n1100 -1 1\n1152 0.5 1\n1153 -1 1\n40000 -1 1\n";
// Well-formed limits that cover no measured point. The expected status is 5, so a run in which
// nothing could be judged does not count as a pass.
constexpr const char* kAbove = "50000 -1 1\n60000 -1 1\n";
// Some points flagged (their standard uncertainty above it), the most
// uncertain at the top of the sweep.
constexpr const char* kFlagSome = "--max-uncertainty 2.5e-8,1e-6 ";

// Each stream is a temporary that closes at the end of its statement, so the text is on disk
// before a run reads it. The second line of bad.lim has its lower limit 1 above its upper limit
// -1, which is the line number and the pair of values the error message must quote.
void writeLimits(const TempDir& dir) {
    std::ofstream(dir.file("within.lim")) << kWithin;
    std::ofstream(dir.file("one.lim")) << kOnePoint;
    std::ofstream(dir.file("above.lim")) << kAbove;
    std::ofstream(dir.file("bad.lim")) << "10 -1 1\n20 1 -1\n";
}

using testing::dataLines;
using testing::frdValue;

// The table pins which status wins when several apply: 5 for a failing verdict is expected over 4
// for flagged points and over 1 for an incomplete sweep or an output that cannot be written, while
// a usage error gives 2 even beside limits that would fail.
TEST(RenderLimits, ExitStatusesAndTheirPrecedence) {
    TempDir dir;
    writeLimits(dir);
    const struct {
        const char* what;
        std::string args;
        int status;
        const char* said;  // in the standard error
    } cases[] = {
        {"within the limits", kRun + std::string("--limits within.lim"), 0, ""},
        {"one point outside", kRun + std::string("--limits one.lim"), 5,
         "the response fails its limits: limits one.lim: fail, 1 of 49 points outside; worst 1152.1 Hz:"},
        {"flagged points under --limits, without --sweeps", std::string("--example 1 --loopback --seconds 17 ") +
                                                                 kFlagSome + "--limits within.lim",
         5, " flagged (a failure)"},
        {"flagged points without --limits", kRun + std::string(kFlagSome) + "--response-frd f.frd", 4,
         "points flagged after 0 retakes"},
        {"flagged points and --limits: 5 over 4", kRun + std::string(kFlagSome) + "--response-frd f.frd --limits within.lim",
         5, "the response fails its limits"},
        {"limits above the measured range", kRun + std::string("--limits above.lim"), 5,
         "no measured point lies inside the limits' range (50000.0 Hz to 60000.0 Hz)"},
        {"no complete sweep under --limits: 5 over 1", "--example 1 --loopback --sweeps 1 --blocks 300 --limits within.lim",
         5, "the sweep not complete"},
        {"a failed output and a failing result: 5 over 1", kRun + std::string("--limits one.lim --response-frd no/such/x.frd"),
         5, "cannot write no/such/x.frd"},
        {"a bad limits file", kRun + std::string("--limits bad.lim"), 1,
         "--limits bad.lim: line 2: the lower limit 1 is above the upper -1"},
        {"a usage error comes first", kRun + std::string("--limits one.lim --rate 12345"), 2, ""},
        {"an empty path", kRun + std::string("--limits ''"), 2, "--limits"},
        {"the results file onto the limits file", kRun + std::string("--limits one.lim --results-json one.lim"), 2,
         "is the --limits file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::RenderRun r = testing::shell(dir, "R " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Both streams are searched as one text, so a message may appear in either. An empty
        // expected text is found at position 0, which leaves such a case checked by its status
        // alone.
        EXPECT_NE((r.err + r.out).find(c.said), std::string::npos) << r.err << r.out;
    }
    // The limits file named as the results file was left as it was.
    EXPECT_EQ(slurp(dir.file("one.lim")), kOnePoint);
}

// Two runs that differ only in the limits and the output name are compared, so a difference in the
// data rows would come from the judging.
TEST(RenderLimits, TheFrdCarriesTheVerdictInCommentsAndKeepsItsRows) {
    TempDir dir;
    writeLimits(dir);
    const testing::RenderRun plain = testing::shell(dir, std::string("R ") + kRun + "--response-frd plain.frd");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const testing::RenderRun judged = testing::shell(dir, std::string("R ") + kRun + "--response-frd one.frd --limits one.lim");
    // A failing verdict must still leave the FRD written, because the checks below read it.
    ASSERT_EQ(judged.status, 5) << judged.err;
    const std::string frd = slurp(dir.file("one.frd"));
    EXPECT_EQ(dataLines(frd), dataLines(slurp(dir.file("plain.frd"))));
    // The leading newline and asterisk require the verdict to start a comment line of its own.
    EXPECT_NE(frd.find("\n* limits one.lim: fail, 1 of 49 points outside; worst 1152.1 Hz: "), std::string::npos) << frd;
    EXPECT_NE(frd.find("\n* limits failed at 1152.1 Hz ("), std::string::npos) << frd;
    // The limits span 10 Hz to 40000 Hz; a point beyond them is reported as not judged and does
    // not add to the failures.
    EXPECT_NE(frd.find("\n* limits: 1 point lies outside every limit's range: not judged\n"), std::string::npos) << frd;
    // The summary says the same.
    EXPECT_NE(judged.out.find("scopelab-render: limits one.lim: fail, 1 of 49 points outside"), std::string::npos)
        << judged.out;
}

// One decimal form of the distortion file: three decimals, never "-0.000".
std::string decibels(double db) { return fixedText(std::round(db * 1000) / 1000 + 0.0, 3); }

// Rebuilds the rows of both text files from the JSON numbers and compares them as strings, so a
// rounding or precision that differs between the writers shows up. The second pass repeats this
// with a calibration applied after the first sweep.
TEST(RenderLimits, TheResultsNumbersPrintAsTheFrdAndTheDistortionFile) {
    TempDir dir;
    writeLimits(dir);
    std::ofstream(dir.file("tilt.cal")) << "10 0.5 1\n100000 -0.5 -1\n";
    for (const std::string& run : {std::string(kRun), std::string("--example 1 --loopback --sweeps 2 --at-sweep 1:cal "
                                                                  "--cal-file tilt.cal ")}) {
        SCOPED_TRACE(run);
        const bool calibrated = run != kRun;
        const testing::RenderRun r = testing::shell(
            dir, "R " + run + "--limits one.lim --response-frd r.frd --distortion r.d --results-json r.json");
        ASSERT_EQ(r.status, 5) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(slurp(dir.file("r.json")));
        ASSERT_EQ(doc["channels"].size(), 1u);
        const nlohmann::json& channel = doc["channels"][0];
        // One channel: the left input, driven, and no transfer function.
        EXPECT_EQ(channel["buffer"], "Lch");
        EXPECT_EQ(channel["role"], "driven");
        EXPECT_TRUE(doc["transfer"].is_null());
        std::vector<std::string> frd, distortion;
        for (const nlohmann::json& p : channel["points"]) {
            // A flagged point adds no row to either expected list, so the comparison also requires
            // both text files to leave it out.
            if (p["flagged"]) continue;
            frd.push_back(frdValue(p["hz"]) + " " + frdValue(p["db"]) + " " + frdValue(p["degrees"]));
            const nlohmann::json& d = p["distortion"];
            // The FRD row is already stored here: a point without distortion figures still counts
            // for the FRD and is missing only from the distortion rows.
            if (d.is_null() || d["fundamental_dbfs"].is_null()) continue;
            auto harmonic = [&](int k) {
                // The array starts at the second harmonic, so H2 is at index 0 and H9 at index 7.
                const nlohmann::json& h = d["harmonics_db"][k - 2];
                return " " + (h.is_null() ? std::string("n/a") : decibels(h));
            };
            // The order of the columns matters: frequency, fundamental, H2 to H5, THD, THD+N,
            // noise, then H6 to H9 at the end.
            std::string line = fixed6(p["hz"]) + " " + decibels(d["fundamental_dbfs"]);
            for (int k = 2; k <= 5; ++k) line += harmonic(k);
            line += " " + (d["thd_percent"].is_null() ? std::string("n/a") : generalText(d["thd_percent"], 6)) + " " +
                    generalText(d["thd_n_percent"], 6) + " " + decibels(d["noise_dbfs"]);
            for (int k = 6; k <= 9; ++k) line += harmonic(k);
            distortion.push_back(line);
        }
        // Whole lists are compared, so a missing, extra or reordered row fails as well as a
        // changed digit.
        EXPECT_EQ(frd, dataLines(slurp(dir.file("r.frd"))));
        EXPECT_EQ(distortion, dataLines(slurp(dir.file("r.d"))));
        // The verdict: one failing point, named as the worst.
        EXPECT_EQ(doc["verdict"], "fail");
        EXPECT_EQ(channel["verdict"], "fail");
        EXPECT_EQ(channel["limits"]["failed"], 1);
        int failing = 0;
        // The comparison yields a bool, which adds 1 for each failing point; the total must agree
        // with the "failed" count above.
        for (const nlohmann::json& p : channel["points"]) failing += p["verdict"] == "fail";
        EXPECT_EQ(failing, 1);
        EXPECT_EQ(fixedText(channel["limits"]["worst"]["hz"], 1), "1152.1");
        EXPECT_EQ(doc["run"]["calibration"]["state"], calibrated ? "applied" : "off");
        EXPECT_EQ(channel["calibration_file"].is_null(), !calibrated);
    }
}

// Gathers results files from runs of different kinds, including failed, flagged, incomplete and
// uncalibrated ones, and passes them to the validator in a single call.
TEST(RenderLimits, EveryResultsFileValidatesAgainstItsSchema) {
    TempDir dir;
    writeLimits(dir);
    std::ofstream(dir.file("tilt.cal")) << "10 0.5\n100000 -0.5\n";
    const std::string out = "--results-json ";
    const struct {
        const char* file;
        std::string args;
    } runs[] = {
        {"example1.json", "--example 1 --loopback --sweeps 1"},
        {"example2.json", "--example 2 --seconds 1"},
        {"example3.json", "--example 3 --seconds 1"},
        {"example4.json", "--example 4 --seconds 1"},
        {"pass.json", kRun + std::string("--limits within.lim")},
        {"fail.json", kRun + std::string("--limits one.lim")},
        {"flagged.json", kRun + std::string(kFlagSome) + "--limits within.lim"},
        {"above.json", kRun + std::string("--limits above.lim")},
        {"incomplete.json", "--example 1 --loopback --blocks 300 --limits within.lim"},
        {"nothing.json", "--example 1 --loopback --blocks 10 --limits within.lim"},
        {"calibrated.json", "--example 1 --loopback --sweeps 2 --at-sweep 1:cal --cal-file tilt.cal --limits one.lim"},
        {"compare.json", kRun + std::string("--reference ref.frd --compare --limits within.lim")},
    };
    // The reference of the comparison: the loopback's own response.
    ASSERT_EQ(testing::shell(dir, std::string("R ") + kRun + "--response-frd ref.frd").status, 0);
    std::string files;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.file);
        const testing::RenderRun r = testing::shell(dir, "R " + run.args + " " + out + run.file);
        // Statuses 4 and 5 are accepted because several runs are meant to be flagged or to fail
        // their limits; what matters here is that they still write a results file.
        EXPECT_TRUE(r.status == 0 || r.status == 4 || r.status == 5) << r.status << r.err;
        // Every run writes to its own file name, so text found here cannot be left over from an
        // earlier run.
        ASSERT_FALSE(slurp(dir.file(run.file)).empty()) << r.err;
        files += std::string(" ") + run.file;
    }
    const testing::RenderRun valid = testing::validateResults(dir, files);
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    // The validator is a real one: a document with a member missing and a
    // verdict of the wrong kind is refused, both named.
    nlohmann::ordered_json broken = nlohmann::ordered_json::parse(slurp(dir.file("pass.json")));
    // The damage is done to pass.json, which was validated above, so the refusal comes from these
    // two changes. One is at the top level and one deep inside a point, and both must be reported
    // in the same run.
    broken.erase("run");
    broken["channels"][0]["points"][0]["verdict"] = "maybe";
    std::ofstream(dir.file("broken.json")) << broken.dump();
    const testing::RenderRun refused = testing::validateResults(dir, "broken.json");
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("'run' is a required property"), std::string::npos) << refused.out;
    // The path gives the place of the wrong value, with array positions counted from 0.
    EXPECT_NE(refused.out.find("broken.json: /channels/0/points/0/verdict: 'maybe' is not one of"),
              std::string::npos)
        << refused.out;
}

}  // namespace
}  // namespace scopelab
