// scopelab-render's response outputs: FRD text, the report image, a reference.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

#include "export/frd_file.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

// Runs the tool once, returns its exit status and puts its stderr in `err`, so that a caller can
// check the status and stream the message after it in one statement. `err` is overwritten by each
// call and must not be null; a later check of it concerns the latest run only.
int render(const TempDir& dir, const std::string& args, std::string* err) {
    const testing::RenderRun r = testing::render(dir, args);
    *err = r.err;
    return r.status;
}

// Example 1 through the loopback: calibrated after the second sweep (the
// first after start-up lacks its first point, so it is no reference), then
// the third.
const std::string kMeasurement = "--example 1 --loopback --seconds 26 --at 3140:cal ";

// One run writes all three outputs. The FRD text is checked twice, as text for its comments and
// through parseFrd for its values; of the two images only the form is checked.
TEST(RenderResponse, WritesTheLatestSweepAsFrdAndAsReportImages) {
    TempDir dir;
    std::string err;
    ASSERT_EQ(render(dir,
                     kMeasurement + "--response-frd " + dir.file("r.frd") + " --response-png " + dir.file("r.png") +
                         " --response-svg " + dir.file("r.svg"),
                     &err),
              0)
        << err;
    // A successful run has to leave stderr empty, not merely return 0.
    EXPECT_EQ(err, "");
    const std::string frd = slurp(dir.file("r.frd"));
    // The line feed right after "calibration on" belongs to the check: any remark following it on
    // that line, such as one about an aligned reference, would fail here.
    EXPECT_NE(frd.find("* rate 96000 Hz, block 512, sweep steps 50, calibration on\n"), std::string::npos) << frd;
    EXPECT_NE(frd.find("* points: the latest complete sweep, 50 points\n"), std::string::npos);
    EXPECT_NE(frd.find("* detector: precise"), std::string::npos);
    // The two figures are one delay: 512 samples / 96000 Hz = 5.333 ms, which is one block.
    EXPECT_NE(frd.find("loop delay 512.0 samples (5.333 ms)"), std::string::npos);
    const Result<ResponseCurve> read = parseFrd(frd);
    ASSERT_TRUE(read.ok()) << read.message();
    const ResponseCurve& curve = *read;
    ASSERT_EQ(curve.size(), 50u);
    // Asks for a line starting at 10 Hz with six decimals. Without such a line find gives npos,
    // the + 1 wraps to 0, and the start of the file is compared instead of substr throwing.
    EXPECT_EQ(frd.substr(frd.find("\n10.000000 ") + 1, 10), "10.000000 ");
    for (const ResponseRow& r : curve) {
        EXPECT_LE(r.hz, 48000);
        // The calibrated loopback reads flat from 10 Hz.
        EXPECT_NEAR(r.db, 0, 1e-5) << r.hz;
        // The phase must be flat as well, although the loop is 512 samples long. Left in, a delay
        // of 5.333 ms would be 5.333 full turns at 1000 Hz.
        EXPECT_NEAR(r.degrees, 0, 1e-5) << r.hz;
    }
    const std::string png = slurp(dir.file("r.png"));
    // Fatal, so that an empty or cut file is reported by its size and not as a wrong signature.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_NE(slurp(dir.file("r.svg")).find("<svg"), std::string::npos);
}

// The distortion file: a row a point, the cable at the float limit, the
// harmonics above half the rate marked; nothing is written without a
// measurement, with one line that says why.
TEST(RenderResponse, WritesTheDistortionOfTheLatestSweep) {
    TempDir dir;
    std::string err;
    // No calibration is taken here, so the levels below are those of the bare loopback.
    ASSERT_EQ(render(dir, "--example 1 --loopback --sweeps 1 --distortion " + dir.file("d.txt"), &err), 0) << err;
    const std::string text = slurp(dir.file("d.txt"));
    EXPECT_NE(text.find("* rate 96000 Hz, block 512, sweep steps 50\n"), std::string::npos) << text;
    EXPECT_NE(text.find("* frequency Hz, fundamental dBFS, H2 dB, H3 dB, H4 dB, H5 dB, THD %, THD+N %, noise dBFS, H6 dB, "
                        "H7 dB, H8 dB, H9 dB\n"),
              std::string::npos);
    std::istringstream lines(text);
    std::string line;
    int rows = 0, marked = 0;
    // Comment lines start with '*'; every other line that is not empty has to be a complete data
    // row.
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '*') continue;
        ++rows;
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf"), std::string::npos) << line;
        std::istringstream fields(line);
        std::string f[13], more;
        // Fatal, because std::stod below would throw on a field left empty. The loop wants 13
        // fields, and the extraction after it proves that there is no 14th.
        for (std::string& field : f) ASSERT_TRUE(fields >> field) << line;
        EXPECT_FALSE(fields >> more) << line;
        const double hz = std::stod(f[0]);
        EXPECT_NEAR(std::stod(f[1]), 0, 1e-3) << line;
        // H2 to H5 in columns 2 to 5, H6 to H9 after the noise (9 to 12).
        for (int k = 2; k <= 9; ++k) {
            // Skips THD, THD+N and noise in columns 6 to 8: k = 5 reads f[5], k = 6 reads f[9], k
            // = 9 reads f[12].
            const std::string& h = f[k <= 5 ? k : k + 3];
            // Half the rate itself already counts as out of reach. At a fundamental of 10000 Hz,
            // H4 at 40000 Hz may hold a number, while H5 at 50000 Hz must read "n/a".
            if (k * hz >= 48000) {
                EXPECT_EQ(h, "n/a") << line;
                ++marked;
            } else if (h != "n/a") {
                // "n/a" is accepted below half the rate too; only a harmonic given as a number is
                // held to the limit.
                EXPECT_LT(std::stod(h), -130) << line;
            }
        }
        EXPECT_LT(std::stod(f[7]), 1e-4) << line;  // THD+N below -120 dB
    }
    EXPECT_EQ(rows, 50);
    // Makes sure that the "n/a" branch really ran; without this the loop would pass even if no
    // harmonic had reached half the rate.
    EXPECT_GT(marked, 20);

    // A failure after a valid command line gives status 1, and stderr is compared whole, so a
    // second message would fail too.
    EXPECT_EQ(render(dir, "--example 2 --blocks 10 --distortion " + dir.file("none.txt"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: nothing written to " + dir.file("none.txt") +
                       ": the script has no measuring shape (no precise detector)\n");
    // Stricter than comparing the content with "": the file must not even have been created.
    EXPECT_FALSE(std::ifstream(dir.file("none.txt")).good());
}

// The first half feeds a run's own FRD back as the reference; the second goes through the ways a
// reference or an output can fail, each with its status and exact message.
TEST(RenderResponse, CompareWithTheRunsOwnFileReadsZeroAndABadReferenceStopsTheRunWithOneLine) {
    TempDir dir;
    std::string err;
    ASSERT_EQ(render(dir, kMeasurement + "--response-frd " + dir.file("a.frd"), &err), 0) << err;
    // The same run again, compared with its own file.
    ASSERT_EQ(render(dir, kMeasurement + "--reference " + dir.file("a.frd") + " --compare --response-frd " +
                              dir.file("d.frd"),
                     &err),
              0)
        << err;
    const std::string d = slurp(dir.file("d.frd"));
    // The comment gives the reference's file name without its directory, although the option was
    // given the full path.
    EXPECT_NE(d.find("* measurement minus the reference a.frd (50 points inside its range)\n"), std::string::npos) << d;
    const Result<ResponseCurve> readDifference = parseFrd(d);
    ASSERT_TRUE(readDifference.ok()) << readDifference.message();
    const ResponseCurve& difference = *readDifference;
    ASSERT_EQ(difference.size(), 50u);
    for (const ResponseRow& r : difference) {
        // Allows one unit in the sixth decimal, since the reference has been through text once.
        EXPECT_LE(std::fabs(r.db), 1e-6) << r.hz;
        EXPECT_LE(std::fabs(r.degrees), 1e-6) << r.hz;
    }

    std::ofstream(dir.file("bad.frd")) << "* ok\n100 0 0\n100 1 1\n";
    EXPECT_EQ(render(dir, "--blocks 10 --reference " + dir.file("bad.frd") + " --response-frd " + dir.file("x.frd"),
                     &err),
              1);
    EXPECT_EQ(err, "scopelab-render: --reference " + dir.file("bad.frd") +
                       ": line 3: the frequency 100.000000 Hz again (also on line 2)\n");
    EXPECT_EQ(slurp(dir.file("x.frd")), "");  // nothing written
    // --compare without --reference is a mistake in the command line itself, hence status 2; the
    // failures around it give 1.
    EXPECT_EQ(render(dir, "--blocks 10 --compare", &err), 2);

    EXPECT_EQ(render(dir, kMeasurement + "--response-frd " + dir.file("missing/r.frd"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: cannot write " + dir.file("missing/r.frd") + ": No such file or directory\n");
    // Ten blocks end before any point is measured. That is an error with its reason, not an FRD
    // without rows.
    EXPECT_EQ(render(dir, "--blocks 10 --response-frd " + dir.file("r.frd"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: nothing written to " + dir.file("r.frd") + ": no points measured yet\n");
    EXPECT_EQ(render(dir, "--blocks 10 --response-svg " + dir.file("r.svg"), &err), 1);
    EXPECT_EQ(err, "scopelab-render: nothing written to " + dir.file("r.svg") + ": no points measured yet\n");
    EXPECT_EQ(slurp(dir.file("r.svg")), "");
}

// A reference's name and values come from outside: whatever they hold, each
// output stays readable by its own reader, one comment a line, no "nan".
TEST(RenderResponse, AReferencesNameAndValuesComeOutReadableInEveryOutput) {
    struct Case {
        const char* what;
        std::string file;     // the reference's file name
        std::string content;  // its FRD text
        // A line feed, a control byte and a byte that is not UTF-8 are written as escapes; quotes,
        // markup and valid UTF-8 stay as they are.
        std::string shownAs;  // how its name reads in the FRD comment
    };
    // Each value of the first case fits a double, whose limit is about 1.8e308, but 1.7e308 -
    // (-1.7e308) = 3.4e308 does not, so a plain difference between the two rows would become
    // infinite.
    const Case cases[] = {
        {"values whose differences overflow", "huge.frd", "20 1.7e308 1.7e308\n20000 -1.7e308 -1.7e308\n", "huge.frd"},
        {"a name with a line feed, quotes and markup", "a\nb\"<&>.frd", "20 0 0\n20000 0 0\n", "a\\nb\"<&>.frd"},
        {"a name with a control byte and a byte that is not UTF-8", "c\x01\xff\xc3\xa9.frd", "20 1 0\n20000 1 0\n",
         "c\\x01\\xff\xc3\xa9.frd"},
    };
    for (const Case& c : cases) {
        // The space inside " --compare" separates it from the quoted path it is appended to.
        for (const char* compare : {"", " --compare"}) {
            TempDir dir;
            std::ofstream(dir.file(c.file), std::ios::binary) << c.content;
            // Single quotes keep the line feed, the double quotes and <&> within one argument. A
            // case whose name holds a single quote would break this.
            const std::string ref = "'" + dir.file(c.file) + "'";
            std::string err;
            ASSERT_EQ(render(dir,
                             "--example 1 --sweeps 1 --overlay --reference " + ref + compare + " --response-frd " +
                                 dir.file("r.frd") + " --response-svg " + dir.file("r.svg") + " --views-json " +
                                 dir.file("v.json"),
                             &err),
                      0)
                << c.what << ": " << err;
            const std::string frd = slurp(dir.file("r.frd"));
            const Result<ResponseCurve> read = parseFrd(frd);
            EXPECT_TRUE(read.ok()) << c.what << compare << ": " << read.message();
            // The fallback to an empty curve avoids reading a failed result, so the remaining
            // checks of this case still run.
            const ResponseCurve curve = read.ok() ? *read : ResponseCurve{};
            // *compare is the terminating zero for "" and a space for " --compare". The name must
            // therefore end its comment line in a plain run, and be followed by the bracketed
            // point count in a comparison.
            EXPECT_NE(frd.find(" " + c.shownAs + (*compare ? " (" : "\n")), std::string::npos) << c.what << "\n" << frd;
            EXPECT_FALSE(curve.empty()) << c.what;
            // NaN and infinity both fail isfinite, so an overflowed difference cannot pass.
            for (const ResponseRow& r : curve) EXPECT_TRUE(std::isfinite(r.db) && std::isfinite(r.degrees)) << c.what;
            // The tool takes its own FRD back as a reference.
            EXPECT_EQ(render(dir, "--blocks 1 --reference " + dir.file("r.frd"), &err), 0) << c.what << ": " << err;
            const std::string svg = slurp(dir.file("r.svg"));
            for (const char* unreadable : {"nan", "inf", "\x01", "\xff\x2e"})
                EXPECT_EQ(svg.find(unreadable), std::string::npos) << c.what << compare << ": " << unreadable;
            // accept returns false instead of throwing, and it also refuses strings that are not
            // valid UTF-8, which covers the raw bytes of the last case.
            EXPECT_TRUE(nlohmann::json::accept(slurp(dir.file("v.json")))) << c.what;
        }
    }
}

}  // namespace
}  // namespace scopelab
