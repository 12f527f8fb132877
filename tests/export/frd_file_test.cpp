/*
 * Checks FRD text in both directions: parsing it into a curve sorted by frequency, reading back
 * what its comments record, and writing a measured sweep as comments and rows. The export tests
 * build a synthetic sweep, turn it into a shown response and write that; one of them loads the
 * file again as a reference and compares the same sweep with it. Files go into the test's
 * temporary folder under names that hold the process id, so that parallel runs do not collide. The
 * writer test changes the locale of the whole process and has to put it back before later tests
 * run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <string>

#include "export/frd_file.h"
#include "export/response_export.h"
#include "tests/support/sweep_fixture.h"

namespace scopelab {
namespace {

// One text the parser has to take; the expected points stand in rising frequency, whatever their
// order in the text.
struct Accepted {
    const char* what;
    std::string text;
    ResponseCurve expected;
};

TEST(FrdReader, AcceptsWhatFrdFilesHold) {
    // The byte-order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows: joined to "1e2" it would swallow the first frequency. The last line of that
    // text has no line feed and still counts, since it holds as many values as the line before it.
    const Accepted cases[] = {
        {"comments of three kinds, blank lines, CRLF",
         "* made by a tool\r\n# another\n; and this\n\n  \t\n100 -3 45\r\n1000 0 0\n",
         {{100, -3, 45}, {1000, 0, 0}}},
        {"tabs and commas", "100\t-3\t45\n200,-2,30\n300, -1 ,\t15\n",
         {{100, -3, 45}, {200, -2, 30}, {300, -1, 15}}},
        {"a missing phase is 0", "100 -3\n200 -2 10\n", {{100, -3, 0}, {200, -2, 10}}},
        {"falling frequencies are sorted", "1000 1 1\n100 2 2\n500 3 3\n", {{100, 2, 2}, {500, 3, 3}, {1000, 1, 1}}},
        {"exponents, plus signs, a last line without a line feed, a byte-order mark",
         "\xEF\xBB\xBF" "1e2 +1.5 -2.5e1\n2.5E3 0 0", {{100, 1.5, -25}, {2500, 0, 0}}},
        {"any bytes inside comments", "* caf\xE9 (Latin-1)\n100 0 0\n", {{100, 0, 0}}},
    };
    for (const Accepted& c : cases) {
        const Result<ResponseCurve> read = parseFrd(c.text);
        ASSERT_TRUE(read.ok()) << c.what << ": " << read.message();
        const ResponseCurve& curve = *read;
        // Equal sizes are required before the loop, which indexes both curves by the same i.
        ASSERT_EQ(curve.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            EXPECT_EQ(curve[i].hz, c.expected[i].hz) << c.what;
            EXPECT_EQ(curve[i].db, c.expected[i].db) << c.what;
            EXPECT_EQ(curve[i].degrees, c.expected[i].degrees) << c.what;
        }
    }
}

// One text the parser has to refuse, with its complete message. The text is a std::string because
// one case is built at run time.
struct Refused {
    const char* what;
    std::string text;
    std::string error;
};

TEST(FrdReader, RefusesBadInputNamingTheLine) {
    std::string tooMany;
    for (int i = 1; i <= 100001; ++i) tooMany += std::to_string(i) + " 0 0\n";
    const Refused cases[] = {
        {"not a number", "* x\n100 0 0\n200 nan 0\n", "line 3: \"nan\" is not a finite number"},
        {"infinite", "100 0 inf\n", "line 1: \"inf\" is not a finite number"},
        {"overflowing", "100 1e999 0\n", "line 1: \"1e999\" is not a finite number"},
        {"frequency 0", "0 1 2\n", "line 1: the frequency 0 is not above 0 Hz"},
        {"negative frequency", "100 0 0\n-5 1 2\n", "line 2: the frequency -5 is not above 0 Hz"},
        {"duplicate frequencies", "100 0 0\n200 0 0\n100.0 1 1\n",
         "line 3: the frequency 100.000000 Hz again (also on line 1)"},
        {"text", "Freq dB Phase\n100 0 0\n", "line 1: \"Freq\" is not a number"},
        {"trailing text", "100 0 0deg\n", "line 1: \"0deg\" is not a number"},
        {"one value", "100\n", "line 1: a frequency without a magnitude"},
        {"four values", "100 0 0 7\n", "line 1: more than three values (frequency, magnitude, phase)"},
        {"an empty value", "100,,0\n", "line 1: an empty value between separators"},
        {"empty file", "", "the file is empty"},
        {"only comments", "* nothing\n\n", "no points, only comments and blank lines"},
        {"too many points", tooMany, "line 100001: more than 100000 points"},
        {"not UTF-8 outside a comment", "100 0 0\n200 \xFF 0\n", "line 2: bytes that are not UTF-8 text"},
        {"cut short inside its last line", "100 0 0\n200 -3.5", "line 2: the file ends inside this line (it holds 2 "
         "values, the line before 3): it was cut short"},
        {"the response CSV", "10.000000 , 0.1 , 0.6\n11.928398 , 0.1 , 0.6\n",
         "line 1: this is the response CSV of the waveform export (nominal frequencies, phase and magnitude in "
         "turns and decades), not FRD text"},
    };
    for (const Refused& c : cases) {
        const Result<ResponseCurve> read = parseFrd(c.text);
        EXPECT_FALSE(read.ok()) << c.what;
        EXPECT_EQ(read.message(), c.error) << c.what;
    }
}

TEST(FrdReader, FileErrorsNameTheFile) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/bad-" + std::to_string(::getpid()) + ".frd";
    std::ofstream(path) << "100 0 0\nx 1 2\n";
    EXPECT_EQ(readFrdFile(path).message(), path + ": line 2: \"x\" is not a number");
    ::unlink(path.c_str());
    // The same path is read again after its file is removed, so only the reason after the path
    // changes.
    EXPECT_EQ(readFrdFile(path).message(), path + ": cannot be opened: No such file or directory");
    EXPECT_EQ(readFrdFile(dir).message(), dir + ": it is a folder");
}

TEST(FrdWriter, WritesCommentsAndRowsInTheCLocaleWhateverTheProcessLocale) {
    // The result is null when this locale is not installed; the text is then written under the
    // locale already set, and nothing needs restoring. German prints a decimal comma, which would
    // show up in the rows.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string text = frdText({{10, -1.5, 45.25}, {20000.5, 0, -179.999}}, {"scopelab", "rate 96000 Hz"});
    // Restored before the check, as the locale belongs to the process and not to this test.
    if (german) std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text,
              "* scopelab\n* rate 96000 Hz\n"
              "10.000000 -1.500000 45.250000\n"
              "20000.500000 0.000000 -179.999000\n");
}

// A whole sweep at 96000 Hz.
ResponsePointSet sweepSet(bool calibrated) {
    // The first function gives magnitude in decades and the second gives phase in turns, which the
    // export turns into dB (times 20) and degrees (times 360). The remainder keeps the phase
    // within half a turn of 0: k = 5 gives -0.075 turns, or -27 degrees.
    return testing::wholeSweep([](int k) { return 0.3 * std::sin(k * 0.37) - 0.05 * k; },
                               [](int k) { return std::remainder(-0.021 * k * k / 7.0, 1.0); }, calibrated);
}

// What the comments record about the path, read back; a file that says
// nothing of it, or in other words, records nothing.
TEST(FrdRecord, TheRateAndTheKnownLatencyInThePhaseAreReadBack) {
    // A rate of 0 means none was recorded. A latency of -1 means not known, which differs from 0:
    // there the comments say that the phase holds no latency.
    struct Case {
        const char* text;
        int32_t rate;
        int64_t latency;
    };
    // In the first case the total counts, 3584 = 2048 + 512 + 1024. The second names 512 frames
    // but says they are not in the phase, so 0 is read. The last number has twenty digits, too
    // many for 64 bits, and reads as not known instead of wrapping round.
    const Case cases[] = {
        {"* rate 48000 Hz, block 512\n* path latency known to the program: 3584 frames (output pacer 2048, device "
         "periods 512, server-reported 1024), in the phase\n10 0 0\n",
         48000, 3584},
        {"* rate 96000 Hz, block 512\r\n* path latency known to the program: 512 frames (output pacer 0, device "
         "periods 0, server-reported 512), not in the phase: calibrated\r\n10 0 0\n",
         96000, 0},
        {"* rate 48000 Hz\n* path latency known to the program: not known\n10 0 0\n", 48000, -1},
        {"10 0 0\n20 0 0\n", 0, -1},
        {"* path latency known to the program: 99999999999999999999 frames, in the phase\n", 0, -1},
    };
    for (const Case& c : cases) {
        const FrdRecord r = parseFrdRecord(c.text);
        EXPECT_EQ(r.rate, c.rate) << c.text;
        EXPECT_EQ(r.latencyInPhase, c.latency) << c.text;
    }
}

TEST(FrdExport, CommentsSayWhatTheRowsAreAndTheRowsAreTheSet) {
    const ResponseShown shown = showResponse(sweepSet(true), std::nullopt, false);
    // The second argument is the time in seconds since 1970, so 0 gives a fixed date to compare
    // with.
    const auto comments = frdComments(shown, 0);
    // Six comments are required here because the checks below index up to comments[5].
    ASSERT_GE(comments.size(), 6u);
    // The word after "scopelab " is copied from the comment itself, from character 9 to the next
    // space, so the test does not depend on its value.
    EXPECT_EQ(comments[0], "scopelab " + std::string(comments[0].substr(9, comments[0].find(' ', 9) - 9)) +
                               " frequency response, 1970-01-01 00:00 UTC");
    EXPECT_EQ(comments[1], "rate 96000 Hz, block 512, sweep steps 50, calibration on");
    EXPECT_EQ(comments[2], "points: the latest complete sweep, 50 points");
    EXPECT_EQ(comments[3].substr(0, 35), "detector: the script's readouts (av");
    EXPECT_EQ(comments[4], "path latency known to the program: not known (the script's readouts)");
    // Neighbouring points lie a factor of 4800^(1/50), about 1.185, apart. Point 8 is at about
    // 38.8 Hz and point 9 at about 46 Hz, so points 0 to 8 are the nine below 40 Hz.
    EXPECT_EQ(comments[5], "the 9 points below 40 Hz are unreliable: the detector's 7 Hz low-pass lets ripple at "
                           "twice the tone through");
    ASSERT_EQ(shown.measured.size(), 50u);
    // The sweep runs from 10 Hz towards 48000 Hz, half the rate, in 50 steps. Point 1 is therefore
    // at about 11.85 Hz, not at the nominal 11.928398 Hz of the response CSV.
    EXPECT_NEAR(shown.measured[1].hz, 10 * std::pow(4800.0, 1.0 / 50), 1e-3);
    EXPECT_NEAR(shown.measured[3].db, 20 * (0.3 * std::sin(3 * 0.37) - 0.15), 1e-5);
    EXPECT_NEAR(shown.measured[5].degrees, 360 * std::remainder(-0.021 * 25 / 7.0, 1.0), 1e-4);
}

// Why a precise sweep whose every point is flagged writes nothing: points
// flagged only for a new path with no dropout counted were taken across a
// restart of the cards (a block change), which is neither a dropout nor the
// device's fault; any other flag or a counted dropout is named.
TEST(FrdExport, AllFlaggedSaysWhetherTheCardsRestartedOrWhatFlaggedThem) {
    struct Case {
        uint16_t flags;
        uint32_t dropouts;
        const char* why;
    };
    const Case cases[] = {
        {precise_flags::kDropout, 0, "no point measured yet since the cards restarted at 96000 Hz, block 1024 (the next "
                                     "sweep measures them)"},
        {precise_flags::kDropout, 2, "every measured point is flagged (a dropout or a device change)"},
        {precise_flags::kDropout | precise_flags::kUncertain, 0,
         "every measured point is flagged (a dropout or a device change; uncertain (a longer fresp interval lowers the "
         "uncertainty))"},
        {precise_flags::kNotSettled, 0,
         "every measured point is flagged (not settled within the dwell (a longer fresp interval lets it settle))"},
    };
    for (const Case& c : cases) {
        PreciseResponse precise;
        precise.available = true;
        precise.rate = 96000;
        precise.block = 1024;
        precise.steps = 50;
        for (int32_t k : {5, 6}) {
            PreciseRow row;
            row.index = k;
            row.hz = 20.0 + k;
            // Only point 5 varies with the case; point 6 keeps the look of a restart, a dropout
            // flag with no dropout counted. One point of another kind is thus enough to lose the
            // restart message, and the words then match the flags of point 5.
            row.flags = k == 5 ? c.flags : precise_flags::kDropout;
            row.dropouts = k == 5 ? c.dropouts : 0;
            precise.flagged.push_back(row);
        }
        // Only the flagged list was filled, so there are no rows to write and the reason has to
        // come from the flags.
        const Status rows = hasRowsToWrite(showResponse(ResponsePointSet{}, precise, std::nullopt, false), "r.frd");
        EXPECT_FALSE(rows.ok());
        EXPECT_EQ(rows.message(), std::string("nothing written to r.frd: ") + c.why);
    }
}

TEST(FrdExport, LoadedBackAsReferenceTheComparisonIsZeroWithinThePrintedPrecision) {
    const ResponsePointSet set = sweepSet(false);
    const std::string path = ::testing::TempDir() + "/round-" + std::to_string(::getpid()) + ".frd";
    const Status written = writeResponseFrd(path, showResponse(set, std::nullopt, false), 0);
    ASSERT_TRUE(written.ok()) << written.message();
    const Result<ResponseReference> reference = loadResponseReference(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(reference.ok()) << reference.message();
    // The reference comes from the same set, so any difference left is what printing and reading
    // back added. The file is already gone by now.
    const ResponseShown compared = showResponse(set, *reference, true);
    ASSERT_EQ(compared.difference.size(), 50u);
    // Six decimals: at most half a unit of the last digit, plus the rounding of the difference.
    for (const ResponseRow& d : compared.difference) {
        EXPECT_LE(std::fabs(d.db), 0.5e-6 + 1e-9) << d.hz;
        EXPECT_LE(std::fabs(d.degrees), 0.5e-6 + 1e-9) << d.hz;
    }
    // The FRD of a comparison holds the difference and says so.
    const auto comments = frdComments(compared, 0);
    EXPECT_NE(std::find(comments.begin(), comments.end(),
                        "measurement minus the reference " + reference->name() + " (50 points inside its range)"),
              comments.end());
    // Compares addresses: with a comparison shown, the rows to export are the difference itself
    // and not a copy of it.
    EXPECT_EQ(&compared.exported(), &compared.difference);
}

TEST(FrdExport, AFailedOrEmptyWriteIsReportedAndChangesNoFile) {
    const std::string path = ::testing::TempDir() + "/no-such-folder-" + std::to_string(::getpid()) + "/r.frd";
    EXPECT_EQ(writeResponseFrd(path, showResponse(sweepSet(false), std::nullopt, false), 0).message(),
              "cannot write " + path + ": No such file or directory");

    const std::string kept = ::testing::TempDir() + "/kept-" + std::to_string(::getpid()) + ".frd";
    std::ofstream(kept) << "100 0 0\n";
    EXPECT_EQ(writeResponseFrd(kept, showResponse(ResponsePointSet{}, std::nullopt, false), 0).message(),
              "nothing written to " + kept + ": no points measured yet");
    // This reference starts at 1 MHz, far above the sweep's 48 kHz end, so no measured point falls
    // inside it.
    const ResponseReference far{"far.frd", {{1e6, 0, 0}, {2e6, 0, 0}}};
    EXPECT_EQ(writeResponseFrd(kept, showResponse(sweepSet(false), far, true), 0).message(),
              "nothing written to " + kept + ": no measured point lies inside the reference's range");
    std::ifstream in(kept);
    // Both refusals have to leave the old bytes alone; a writer that emptied the file first and
    // checked afterwards would fail here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "100 0 0\n");
    ::unlink(kept.c_str());
}

}  // namespace
}  // namespace scopelab
