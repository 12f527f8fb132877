// scopelab-render's analyser outputs on the loopback: the trace's CSV reads
// a known tone's level in both channels, the bands CSV a tone's band, the
// views JSON and the spectrogram's image what the analyser holds; bad
// settings are refused in one line with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/weighting.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

struct Row {
    double hz = 0;
    std::string left, right;
};

std::vector<Row> readCsv(const std::string& text, std::string* header = nullptr) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (header) *header = line;
    while (std::getline(in, line)) {
        Row r;
        const size_t a = line.find(','), b = line.find(',', a + 1);
        r.hz = std::stod(line.substr(0, a));
        r.left = line.substr(a + 1, b - a - 1);
        r.right = line.substr(b + 1);
        rows.push_back(r);
    }
    return rows;
}

double value(const std::string& field) {
    if (field == "-inf") return -INFINITY;
    return std::stod(field);
}

// A script sending one sine, `left` on the left and `right` on the right; on
// the loopback the analyser reads the block sent before.
std::string toneScript(const TempDir& dir, double hz, double left, double right) {
    std::ostringstream s;
    s << "sig1=sin(" << hz << ",1)\nLch=gain(sig1," << left << ")\nRch=gain(sig1," << right << ")\n";
    const std::string path = dir.file("tone.txt");
    std::ofstream(path) << s.str();
    return path;
}

std::string run(const TempDir& dir, const std::string& args, int* status = nullptr, std::string* err = nullptr) {
    const testing::RenderRun r = testing::render(dir, args);
    if (status) *status = r.status;
    if (err) *err = r.err;
    return r.err;
}

struct ToneCase {
    int rate;
    int fft;
    double hz;
    double amplitude;
    const char* weighting;
    const char* window;
};

// The flat-top reads a tone's level within 0.01 dB wherever it falls. A
// weighted tone is read with the Hann window on a bin's centre, which the
// bin reads exactly with the weighting's gain there (the flat-top's wide top
// would let a neighbour bin's larger gain win where the weighting is steep).
TEST(RenderAnalyser, TheTraceReadsAToneWithinTheFlatTopsBoundInBothChannels) {
    const ToneCase cases[] = {
        {48000, 4096, 1234.5, 0.5, "Z", "flattop"},
        {96000, 8192, 3001.3, 0.1, "Z", "flattop"},
        {192000, 65536, 777.7, 0.01, "Z", "flattop"},
        {96000, 256, 10123.4, 0.9, "Z", "flattop"},
        {48000, 8192, 17 * 48000.0 / 8192, 0.5, "A", "hann"},
        {48000, 8192, 341 * 48000.0 / 8192, 0.5, "C", "hann"},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, FFT " + std::to_string(c.fft) + ", " + std::to_string(c.hz) +
                     " Hz, weighting " + c.weighting);
        TempDir dir;
        int status = 0;
        std::string err;
        run(dir,
            "--loopback --rate " + std::to_string(c.rate) + " --seconds 1.5 --script " +
                toneScript(dir, c.hz, c.amplitude, c.amplitude / 10) +
                " --set analyser=1 --set analyser.window=" + c.window + " --set analyser.fft=" + std::to_string(c.fft) +
                " --set analyser.weighting=" + c.weighting + " --analyser-csv " + dir.file("a.csv"),
            &status, &err);
        ASSERT_EQ(status, 0) << err;
        std::string header;
        const std::vector<Row> rows = readCsv(slurp(dir.file("a.csv")), &header);
        EXPECT_EQ(header, "Hz,dBFS left,dBFS right");
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.fft / 2 + 1));
        EXPECT_DOUBLE_EQ(rows[1].hz, static_cast<double>(c.rate) / c.fft);
        size_t peak = 0;
        for (size_t j = 0; j < rows.size(); ++j)
            if (value(rows[j].left) > value(rows[peak].left)) peak = j;
        Weighting w = Weighting::Z;
        ASSERT_TRUE(weightingFromWord(c.weighting, w));
        const double expected = 20 * std::log10(c.amplitude) + weightingDb(w, c.hz);
        EXPECT_NEAR(std::abs(rows[peak].hz - c.hz), 0, static_cast<double>(c.rate) / c.fft);
        EXPECT_NEAR(value(rows[peak].left), expected, 0.01);
        EXPECT_NEAR(value(rows[peak].right), expected - 20, 0.01);
    }
}

// A tone's band reads its level, the bands beside it far less, and the bands
// too narrow for the FFT say so; octaves and thirds alike.
TEST(RenderAnalyser, TheBandsOfAToneReadItsLevelInItsOwnBand) {
    struct BandCase {
        int bands;
        double hz;       // the tone
        double mid;      // its band's midband
        double lowest;   // the first midband with a level (48000 Hz, FFT 65536, Hann)
    };
    const BandCase cases[] = {{3, 1000, 1000, 125.89}, {3, 4100, 3981.07, 125.89}, {1, 1100, 1000, 63.1}};
    for (const BandCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands an octave, " + std::to_string(c.hz) + " Hz");
        TempDir dir;
        int status = 0;
        std::string err;
        run(dir,
            "--loopback --rate 48000 --block 2048 --seconds 3 --script " + toneScript(dir, c.hz, 0.1, 0.01) +
                " --set analyser=1 --set analyser.fft=65536 --set analyser.bands=" + std::to_string(c.bands) +
                " --bands-csv " + dir.file("b.csv"),
            &status, &err);
        ASSERT_EQ(status, 0) << err;
        std::string header;
        const std::vector<Row> rows = readCsv(slurp(dir.file("b.csv")), &header);
        EXPECT_EQ(header, "Hz,dB left,dB right");
        ASSERT_FALSE(rows.empty());
        bool found = false;
        for (const Row& r : rows) {
            const bool below = r.left == "below resolution";
            EXPECT_EQ(below, r.hz < c.lowest * 0.99) << r.hz;
            if (below) {
                EXPECT_EQ(r.right, "below resolution");
                continue;
            }
            if (std::abs(r.hz / c.mid - 1) < 1e-3) {
                found = true;
                EXPECT_NEAR(value(r.left), -20, 0.05);
                EXPECT_NEAR(value(r.right), -40, 0.05);
            } else if (std::abs(std::log2(r.hz / c.mid)) > 0.9 / c.bands) {
                EXPECT_LT(value(r.left), -80) << r.hz;
            }
        }
        EXPECT_TRUE(found);
    }
}

// The analyser reads the input as the file delivers it, before the network:
// a script that silences every buffer leaves it the file's tone.
TEST(RenderAnalyser, ReadsTheInputAsDeliveredWhateverTheNetworkDoes) {
    TempDir dir;
    testing::StereoSignal tone;
    tone.rate = 96000;
    for (int i = 0; i < 96000; ++i) {
        const float v = 0.1f * static_cast<float>(std::sin(2 * M_PI * 1500.5 * i / 96000.0));
        tone.left.push_back(v);
        tone.right.push_back(0.5f * v);
    }
    ASSERT_TRUE(testing::writeWav(dir.file("tone.wav"), tone));
    std::ofstream(dir.file("mute.txt")) << "ch1=gain(Lch,0)\nch2=gain(Rch,0)\nLch=gain(Lch,0)\nRch=gain(Rch,0)\n";
    int status = 0;
    std::string err;
    run(dir,
        "--input " + dir.file("tone.wav") + " --script " + dir.file("mute.txt") +
            " --set analyser=1 --set analyser.window=flattop --analyser-csv " + dir.file("a.csv"),
        &status, &err);
    ASSERT_EQ(status, 0) << err;
    double left = -INFINITY, right = -INFINITY;
    for (const Row& r : readCsv(slurp(dir.file("a.csv")))) {
        left = std::max(left, value(r.left));
        right = std::max(right, value(r.right));
    }
    EXPECT_NEAR(left, -20, 0.01);
    EXPECT_NEAR(right, -20 + 20 * std::log10(0.5), 0.01);
}

TEST(RenderAnalyser, JsonAndImageShowTheAnalyserOnlyWhileItIsOn) {
    TempDir dir;
    int status = 0;
    std::string err;
    // A 20.7 Hz tone at 96000 Hz and an FFT of 512: below one bin.
    run(dir,
        "--loopback --seconds 1 --script " + toneScript(dir, 20.7, 0.5, 0.5) +
            " --set analyser=1 --set analyser.fft=512 --set analyser.average=linear --set analyser.frames=4"
            " --set spectrogram.floor=-120 --set spectrogram.axis=linear"
            " --views-json " + dir.file("v.json") + " --spectrogram-png " + dir.file("s.png"),
        &status, &err);
    ASSERT_EQ(status, 0) << err;
    const auto j = nlohmann::json::parse(slurp(dir.file("v.json")));
    ASSERT_TRUE(j.contains("analyser"));
    const auto& a = j["analyser"];
    EXPECT_EQ(a["fft"], 512);
    EXPECT_EQ(a["average"], "linear");
    EXPECT_EQ(a["average_count"], 4);
    EXPECT_DOUBLE_EQ(a["bin_hz"].get<double>(), 187.5);
    EXPECT_NEAR(a["noise_bandwidth_hz"].get<double>(), 1.5 * 187.5, 1e-9);
    EXPECT_EQ(a["peaks"][0]["below_resolution"], true);
    EXPECT_EQ(j["spectrogram"]["axis"], "linear");
    EXPECT_EQ(j["spectrogram"]["floor"], -120);
    EXPECT_GT(j["spectrogram"]["rows"].get<int>(), 80);  // 100 a second at most
    EXPECT_GE(j["spectrogram"]["seconds"].get<double>(), 60.0);
    const std::string png = slurp(dir.file("s.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);

    // Off (the default): the views JSON has no member of it.
    run(dir, "--loopback --seconds 0.2 --views-json " + dir.file("off.json"), &status, &err);
    ASSERT_EQ(status, 0) << err;
    const auto off = nlohmann::json::parse(slurp(dir.file("off.json")));
    EXPECT_FALSE(off.contains("analyser"));
    EXPECT_FALSE(off.contains("spectrogram"));
}

// --help (and so the man page) lists every control and output by name.
TEST(RenderAnalyser, HelpListsEveryControlAndOutput) {
    TempDir dir;
    const testing::RenderRun r = testing::render(dir, "--help");
    ASSERT_EQ(r.status, 0);
    for (const char* name :
         {"analyser=VALUE", "analyser.fft=VALUE", "analyser.window=TEXT", "analyser.overlap=VALUE",
          "analyser.average=TEXT", "analyser.frames=VALUE", "analyser.reset", "analyser.smoothing=VALUE",
          "analyser.weighting=TEXT", "analyser.density=VALUE", "analyser.bands=VALUE", "analyser.top=VALUE",
          "analyser.range=VALUE", "spectrogram.floor=VALUE", "spectrogram.ceiling=VALUE", "spectrogram.axis=TEXT",
          "spectrogram.channel=VALUE", "spectrogram.hold=VALUE", "--analyser-csv", "--bands-csv", "--spectrogram-png"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

TEST(RenderAnalyser, BadSettingsAreRefusedInOneLineAndNothingIsWritten) {
    struct BadCase {
        std::string args;
        std::string says;
    };
    const BadCase cases[] = {
        {"--set analyser=2", "analyser=2: expected a whole number 0 to 1"},
        {"--set analyser.fft=1000", "analyser.fft=1000: expected a power of two from 256 to 65536"},
        {"--set analyser.fft=131072", "analyser.fft=131072: expected a whole number 256 to 65536"},
        {"--set analyser.window=hamming", "analyser.window=hamming: expected hann, flattop or blackmanharris"},
        {"--set analyser.average=mean", "analyser.average=mean: expected off, exp, linear or peak"},
        {"--set analyser.frames=0", "analyser.frames=0: expected a whole number 1 to 10000"},
        {"--set analyser.smoothing=49", "analyser.smoothing=49: expected a whole number 0 to 48"},
        {"--set analyser.weighting=B", "analyser.weighting=B: expected A, C or Z"},
        {"--set analyser.overlap=25", "analyser.overlap=25: expected 0, 50 or 75"},
        {"--set analyser.bands=2", "analyser.bands=2: expected 1 or 3"},
        {"--set analyser.top=20", "analyser.top=20: expected a number -190 to 10"},
        {"--set analyser.range=nan", "analyser.range=nan: expected a number 10 to 210"},
        {"--set spectrogram.axis=log2", "spectrogram.axis=log2: expected log or linear"},
        {"--set analyser=1 --set spectrogram.floor=-20 --set spectrogram.ceiling=-20.5",
         "spectrogram.ceiling (-20.5 dBFS) must lie at least 1 dB above spectrogram.floor (-20 dBFS)"},
        {"--set analyser=0", "--analyser-csv: the analyser is off; give --set analyser=1"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        int status = 0;
        std::string err;
        run(dir,
            "--loopback --seconds 0.1 " + c.args + " --analyser-csv " + dir.file("a.csv") + " --views-json " +
                dir.file("v.json"),
            &status, &err);
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(std::ifstream(dir.file("a.csv")).good());
        EXPECT_FALSE(std::ifstream(dir.file("v.json")).good());
    }
}

}  // namespace
}  // namespace scopelab
