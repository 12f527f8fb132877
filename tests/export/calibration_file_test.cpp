// The calibration file reader: the text measurement users have (comments,
// a sensitivity line, with or without phase), and every bad file refused with
// its line and reason.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "export/calibration_file.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

// The input mixes a byte-order mark, CRLF line ends, tabs, commas and runs of spaces in one text,
// so separators have to be accepted line by line and not settled once for the file. Of its seven
// lines only three are points.
TEST(CalibrationFile, ReadsPointsCommentsAndTheSensitivityLine) {
    const Result<ChainCalibration> read = parseCalibration(
        "\xEF\xBB\xBF\"Sens Factor =-1.378dB, SERNO: 7023270\"\r\n"
        "* made for a test\r\n"
        "\r\n"
        "20.0\t-1.5\t3.25\r\n"
        "\" a comment between the points\r\n"
        "1000, 0, 0\r\n"
        "  20000  +2.5  -10\r\n");
    ASSERT_TRUE(read.ok()) << read.message();
    // Phase counts as given because each of the three points carries a third value.
    EXPECT_TRUE(read->phase);
    ASSERT_EQ(read->curve.size(), 3u);
    EXPECT_EQ(read->curve[0].hz, 20.0);
    EXPECT_EQ(read->curve[0].db, -1.5);
    EXPECT_EQ(read->curve[0].degrees, 3.25);
    EXPECT_EQ(read->curve[2].db, 2.5);
    // The byte-order mark and both quotes are dropped from the recorded line; the text between
    // them stays as written.
    EXPECT_EQ(read->sensitivityLine, "Sens Factor =-1.378dB, SERNO: 7023270");
    ASSERT_TRUE(read->sensitivityDb.has_value());
    // The number is taken out of "=-1.378dB", with no space on either side. Exact equality holds
    // only if the text converts to the same double as the literal.
    EXPECT_EQ(*read->sensitivityDb, -1.378);

    // Without degrees the phase is 0 and not claimed; a plain sensitivity line counts too.
    const Result<ChainCalibration> magnitude = parseCalibration("Sensitivity -45.3 dBFS\n10 1\n100 2\n");
    ASSERT_TRUE(magnitude.ok()) << magnitude.message();
    EXPECT_FALSE(magnitude->phase);
    EXPECT_EQ(magnitude->curve[1].degrees, 0.0);
    EXPECT_EQ(*magnitude->sensitivityDb, -45.3);
}

TEST(CalibrationFile, ABadFileIsRefusedWithItsLineAndReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "the file is empty"},
        {"* only\n\"comments\n\n", "no points, only comments and blank lines"},
        {"10 1\n20\n", "line 2: a frequency without dB"},
        {"10 1 2 3\n", "line 1: more than three values (Hz, dB, degrees)"},
        {"10 x\n", "line 1: \"x\" is not a number"},
        {"10 1\n20 inf\n", "line 2: \"inf\" is not a finite number"},
        {"0 1\n", "line 1: the frequency 0 is not above 0 Hz"},
        {"-10 1\n", "line 1: the frequency -10 is not above 0 Hz"},
        {"10 1\n* c\n10 2\n", "line 3: the frequency 10 Hz does not rise above line 1's 10 Hz"},
        {"10 1\n20 1\n15 1\n", "line 3: the frequency 15 Hz does not rise above line 2's 20 Hz"},
        {"10 1 0\n20 1\n", "line 2: 2 values where line 1 has 3: either every point has degrees or none has"},
        {"\"Sens Factor = unknown\"\n10 1\n", "line 1: a sensitivity line without a number"},
        {"10,,1\n", "line 1: an empty value between separators"},
        {"10 1\n20 \x01\n", "line 2: a control byte 0x01 (not text) in a point's line"},
        {"10 1\n20 \xff\n", "line 2: bytes that are not UTF-8 text"},
        {"Sens 1\nSensitivity 2\n", "line 2: \"Sensitivity\" is not a number"},
    };
    for (const auto& c : cases) {
        const Result<ChainCalibration> read = parseCalibration(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.message(), c.message) << c.text;
    }
}

TEST(CalibrationFile, TheFileIsNamedInEveryFailureAndByItsNameWhenRead) {
    testing::TempDir dir;
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before it is read.
    std::ofstream(dir.file("mic.txt")) << "10 1\n20 2\n";
    std::ofstream(dir.file("bad.txt")) << "10 1\n5 2\n";
    const Result<ChainCalibration> read = readCalibrationFile(dir.file("mic.txt"));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->name, "mic.txt");
    // A failure carries the path exactly as it was passed in, folder included, whereas a
    // successful read keeps only the file name.
    const struct {
        std::string path, message;
    } refused[] = {
        {dir.file("bad.txt"), dir.file("bad.txt") + ": line 2: the frequency 5 Hz does not rise above line 1's 10 Hz"},
        {dir.path(), dir.path() + ": it is a folder"},
        {dir.file("none.txt"), dir.file("none.txt") + ": cannot be opened: No such file or directory"},
    };
    for (const auto& c : refused) {
        const Result<ChainCalibration> r = readCalibrationFile(c.path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
    }
}

}  // namespace
}  // namespace scopelab
