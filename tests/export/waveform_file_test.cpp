/*
 * Runs the oscilloscope controller's waveform export from request to finished file. Samples arrive
 * either as an audio block from the fake library or straight through savewave(), and
 * flushWaveformFile() has to follow before the file is read. Each export replaces the one
 * waveform.csv in the Documents folder of a temporary home, and the tests compare its rows as
 * text. A failed write is shown as a message in the window.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;
using testing::TempDir;

// Splits a file at its line feeds. It is read as binary so that no line end is translated. A
// missing file gives an empty list just as an empty one does, so a test that expects no rows has
// to check separately that the file exists.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // A last line without its line feed becomes this marker, which upsets the row count or the
    // comparison in the test.
    if (start != text.size()) out.push_back("<no final line feed>");
    return out;
}

struct Export : ::testing::Test {
    TempDir home;
    FakeLibrary library;
    WindowControls controls;
    Display display;
    // Declared after the library, controls and display it is built from, so they are constructed
    // before it and destroyed after it.
    Oscilloscope osc = testing::makeController(library, controls, {&display});
    std::string file;

    void SetUp() override {
        osc.applicationDidFinishLaunching();
        std::filesystem::create_directory(home.file("Documents"));
        osc.setHomeDirectory(home.path());
        file = home.file("Documents/waveform.csv");
    }
    void runBlock(float l, float r) {
        std::vector<float> left(512, l), right(512, r);
        library.lastInput->deliver(left, right);
        osc.flushWaveformFile();
    }
    std::vector<float> ramp(int n, float step) {
        std::vector<float> v(n);
        for (int i = 0; i < n; ++i) v[i] = step * static_cast<float>(i);
        return v;
    }
};

TEST_F(Export, WaveformRowsHoldTimeAndBothChannels) {
    osc.requestWaveformExport();
    runBlock(0.25f, -1.5f);
    const auto rows = lines(file);
    ASSERT_EQ(rows.size(), 512u);
    EXPECT_EQ(rows[0], "0.000000 , 0.250000 , -1.500000");
    EXPECT_EQ(rows[1], "0.000010 , 0.250000 , -1.500000");
    // Time is the row number over the 96000 Hz rate: 511 / 96000 = 0.005323 s.
    EXPECT_EQ(rows[511], "0.005323 , 0.250000 , -1.500000");
    EXPECT_FALSE(osc.waveformExportWaiting());
}

TEST_F(Export, ResponseRowsStartAtTenHertzAndStepByTheFixedFactor) {
    const auto pha = ramp(50, 0.01f), mag = ramp(50, -0.1f);
    osc.savewave(pha.data(), mag.data(), 50);
    osc.flushWaveformFile();
    const auto rows = lines(file);
    ASSERT_EQ(rows.size(), 50u);
    float x = 10.0f;
    for (int i = 0; i < 50; ++i) {
        // Each step multiplies in double and rounds back to float, and the error carries over to
        // the next row. The expected value has to repeat this exactly to agree in all six
        // decimals.
        if (i > 0) x = static_cast<float>(static_cast<double>(x) * 1.1928398);
        char expected[200];
        std::snprintf(expected, sizeof expected, "%f , %f , %f", static_cast<double>(x),
                      static_cast<double>(pha[i]), static_cast<double>(mag[i]));
        ASSERT_EQ(rows[i], expected) << i;
    }
    EXPECT_EQ(rows[0].substr(0, 9), "10.000000");
}

TEST_F(Export, CountsDecideTheKindAndOnlyTheLastExportRemains) {
    // The number of points alone picks the row format: 256 gives time rows, while 3, like 50
    // above, gives frequency rows.
    const auto a = ramp(256, 1.0f), b = ramp(256, 2.0f);
    osc.savewave(a.data(), b.data(), 256);  // 256 points: time rows
    osc.flushWaveformFile();
    auto rows = lines(file);
    ASSERT_EQ(rows.size(), 256u);
    EXPECT_EQ(rows[1], "0.000010 , 1.000000 , 2.000000");

    osc.savewave(a.data(), b.data(), 3);  // a second export replaces the first
    osc.flushWaveformFile();
    rows = lines(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "10.000000 , 0.000000 , 0.000000");

    osc.requestWaveformExport();
    osc.requestResponseExport();
    osc.savewave(a.data(), b.data(), 0);  // count 0 empties the file, both flags cleared
    osc.flushWaveformFile();
    EXPECT_TRUE(lines(file).empty());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(osc.waveformExportWaiting());
    EXPECT_FALSE(osc.responseExportWaiting());
}

TEST_F(Export, AMissingDocumentsFolderIsReportedAndNotCreated) {
    std::filesystem::remove(home.file("Documents"));
    osc.requestWaveformExport();
    runBlock(0.0f, 0.0f);
    EXPECT_TRUE(osc.showPendingMessages());
    const std::string message = controls.errtext.stringValue();
    EXPECT_NE(message.find("waveform.csv"), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.file("Documents")));
    // The request is dropped even though the write failed, so later blocks do not try again.
    EXPECT_FALSE(osc.waveformExportWaiting());
}

TEST_F(Export, TheFileUsesAPointWhateverTheLocale) {
    // This locale is required here, as the test proves nothing without a decimal comma in force.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "install-deps generates de_DE.UTF-8";
    const auto a = ramp(3, 0.5f);
    osc.savewave(a.data(), a.data(), 3);
    osc.flushWaveformFile();
    // Set back after the flush, so that both the call that takes the data and the one that writes
    // it run under the German locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(lines(file)[1], "11.928398 , 0.500000 , 0.500000");
}

}  // namespace
}  // namespace scopelab
