/*
 * Checks how a sound file is read in blocks: its samples at its own rate, converted to other
 * rates, fed through a FIFO, or cut short or unreadable. Most tests write a file into a temporary
 * directory, open it, and pull blocks through readAll past the expected end. What comes back is
 * compared with the signal written, with an ideal sine, or with a direct read of the same file.
 * Failures show in two places: in the result of open, or in error() once the reading has run out.
 */
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "audio/sound_file_input.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::StereoSignal;
using testing::TempDir;

// Reads whole blocks of 512, so the result is rounded up: 1000 frames asked for give 1024, and
// 96000 give 96256. The left channel is returned, the right one copied out only when asked for.
std::vector<float> readAll(SoundFileInput& in, int64_t frames, int32_t rate, std::vector<float>* right = nullptr) {
    std::vector<float> l, r;
    std::vector<float> bl(512), br(512);
    for (int64_t done = 0; done < frames; done += 512) {
        in.read(bl.data(), br.data(), 512, rate);
        l.insert(l.end(), bl.begin(), bl.end());
        r.insert(r.end(), br.begin(), br.end());
    }
    if (right) *right = r;
    return l;
}

TEST(SoundFileInput, FileAtTheRatePassesUntouchedThenSilence) {
    TempDir dir;
    StereoSignal s = testing::makeTestSignal(48000, 1000);
    ASSERT_TRUE(testing::writeWav(dir.file("a.wav"), s));
    auto opened = SoundFileInput::open(dir.file("a.wav"));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto in = std::move(opened).value();
    EXPECT_EQ(in->framesAt(48000), 1000);
    std::vector<float> right;
    // Three blocks: the 1000 frames end inside the second one, which checks both a partly filled
    // block and a block wholly past the end.
    std::vector<float> left = readAll(*in, 1536, 48000, &right);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(left[i], s.left[i]) << i;
        ASSERT_EQ(right[i], s.right[i]) << i;
    }
    for (size_t i = 1000; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f);
}

TEST(SoundFileInput, MonoFeedsBothChannelsAndOtherRatesAreResampled) {
    TempDir dir;
    StereoSignal s;
    s.rate = 48000;
    for (int i = 0; i < 48000; ++i) s.left.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
    s.right = s.left;
    ASSERT_TRUE(testing::writeWav(dir.file("mono.wav"), s, 1));
    auto opened = SoundFileInput::open(dir.file("mono.wav"));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto in = std::move(opened).value();
    // One second at 48000 is counted in frames of the rate asked for, hence twice the file's own
    // 48000.
    EXPECT_EQ(in->framesAt(96000), 96000);
    std::vector<float> right;
    std::vector<float> left = readAll(*in, 96000, 96000, &right);
    EXPECT_EQ(left, right);
    // A 1 kHz tone at 96000: compare the middle of the file with the ideal.
    double err = 0;
    int best = 0;
    // The converter may shift the tone by some frames, so the best lag counts. A period is 96
    // frames here, so these 129 lags cover every whole-frame phase.
    for (int lag = -64; lag <= 64; ++lag) {
        double e = 0;
        for (int i = 40000; i < 41000; ++i) e += std::abs(left[i + lag] - 0.5 * std::sin(2 * M_PI * 1000.0 * i / 96000));
        // The first lag always sets err, which starts at 0 and could never be undercut otherwise.
        if (lag == -64 || e < err) err = e, best = lag;
    }
    EXPECT_LT(err / 1000, 1e-3) << "lag " << best;
}

TEST(SoundFileInput, MissingAndCorruptFilesAreReportedByName) {
    TempDir dir;
    const auto none = SoundFileInput::open(dir.file("none.wav"));
    EXPECT_FALSE(none.ok());
    EXPECT_NE(none.message().find("none.wav"), std::string::npos);
    // The tag is that of a WAV but no valid header follows. The temporary stream closes at the end
    // of the statement, so the text is on disk before open reads it.
    std::ofstream(dir.file("bad.wav")) << "RIFF this is not a sound file at all";
    const auto bad = SoundFileInput::open(dir.file("bad.wav"));
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("bad.wav"), std::string::npos);
    EXPECT_EQ(bad.message().find('\n'), std::string::npos);
}

std::string bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// How far `left` is from a sine of `hertz` at `rate` (amplitude 0.5) over
// [from, to), at the best lag within 64 frames.
double sineError(const std::vector<float>& left, double hertz, int32_t rate, int from, int to) {
    // Larger than any real error, so the first lag replaces it. The caller keeps `from` at 64 or
    // more and `to` at least 64 short of the end, as the index is not checked.
    double best = 1e9;
    for (int lag = -64; lag <= 64; ++lag) {
        double e = 0;
        for (int i = from; i < to; ++i) e += std::abs(left[i + lag] - 0.5 * std::sin(2 * M_PI * hertz * i / rate));
        best = std::min(best, e / (to - from));
    }
    return best;
}

TEST(SoundFileInput, RatesBeyondTheConvertersLimitAreConvertedInStages) {
    struct Case { int32_t fileRate, rate; double hertz; };
    // The ratios are 320 up, 1920 up and 320 down. Each tone lies below half of the lower rate, so
    // it survives the conversion.
    for (const Case c : {Case{300, 96000, 20.0}, Case{100, 192000, 5.0}, Case{192000, 600, 50.0}}) {
        TempDir dir;
        StereoSignal s;
        s.rate = c.fileRate;
        for (int i = 0; i < 2 * c.fileRate; ++i)
            s.left.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * c.hertz * i / c.fileRate)));
        s.right = s.left;
        ASSERT_TRUE(testing::writeWav(dir.file("s.wav"), s));
        auto opened = SoundFileInput::open(dir.file("s.wav"));
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto in = std::move(opened).value();
        std::vector<float> left = readAll(*in, 2 * c.rate, c.rate);
        EXPECT_EQ(in->error(), "");
        // Compares the second half of the first second, away from both ends of the two-second
        // file. At 5 Hz and 192000 a period is 38400 frames, so 64 lags forgive a small delay but
        // not a wrong phase.
        EXPECT_LT(sineError(left, c.hertz, c.rate, c.rate / 2, c.rate), 0.01) << c.fileRate << " to " << c.rate;
    }
}

// A FIFO is read to its real end, sample for sample as the same file read
// directly: a WAV, and RF64 files of several encodings (libsndfile cannot
// read their header from a stream), two with a chunk after their samples.
TEST(SoundFileInput, AFifoIsReadToItsRealEnd) {
    struct Case {
        const char* name;
        int format;
        bool chunkAfter;
    };
    const Case cases[] = {
        {"WAV of floats", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"RF64 of 16-bit samples", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
        {"RF64 of 24-bit samples, a chunk after them", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
        {"RF64 of floats, a chunk after them", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
    };
    const StereoSignal s = testing::makeTestSignal(48000, 10000);
    std::vector<float> interleaved;
    for (size_t i = 0; i < s.left.size(); ++i) interleaved.insert(interleaved.end(), {s.left[i], s.right[i]});
    for (const Case& c : cases) {
        TempDir dir;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* out = sf_open(dir.file("s").c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << c.name;
        sf_writef_float(out, interleaved.data(), 10000);
        // Set after the samples, so libsndfile puts the chunk behind them. Reading it as samples
        // would give more than 10000 frames.
        if (c.chunkAfter) sf_set_string(out, SF_STR_COMMENT, "a comment after the samples");
        sf_close(out);
        auto direct = SoundFileInput::open(dir.file("s"));
        ASSERT_TRUE(direct.ok()) << c.name << ": " << direct.message();
        std::vector<float> directRight;
        const std::vector<float> directLeft = readAll(**direct, 12288, 48000, &directRight);
        // Only floats come back bit for bit; the integer encodings round, so they are held to the
        // direct read alone.
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
            EXPECT_EQ(std::vector<float>(directLeft.begin(), directLeft.begin() + 10000), s.left) << c.name;
        }

        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
        // Opening a FIFO waits for its other end, so writer and reader need separate threads.
        std::thread writer([&] {
            const std::string bytes = bytesOf(dir.file("s"));
            std::ofstream(dir.file("fifo"), std::ios::binary) << bytes;
        });
        auto opened = SoundFileInput::open(dir.file("fifo"));
        // A failed ASSERT returns from the test, and destroying a thread not yet joined would end
        // the program.
        if (!opened.ok()) writer.join();
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.message();
        auto in = std::move(opened).value();
        EXPECT_FALSE(in->lengthKnown()) << c.name;
        EXPECT_EQ(in->framesAt(48000), -1) << c.name;
        std::vector<float> right;
        const std::vector<float> left = readAll(*in, 12288, 48000, &right);
        // Joined only after the reading: 10000 stereo float frames are 80000 bytes, more than a
        // Linux pipe holds by default, so the writer may be waiting for the reader.
        writer.join();
        EXPECT_TRUE(in->exhausted()) << c.name;
        EXPECT_EQ(in->error(), "") << c.name;
        // Counts the file's frames, not the 2288 of silence that fill up the 12288 read.
        EXPECT_EQ(in->deliveredFrames(), 10000) << c.name;
        EXPECT_EQ(left, directLeft) << c.name;
        EXPECT_EQ(right, directRight) << c.name;
    }
}

TEST(SoundFileInput, AFileCutShortEndsWithItsNameAndReason) {
    TempDir dir;
    ASSERT_TRUE(testing::writeWav(dir.file("s.wav"), testing::makeTestSignal(48000, 40000)));
    const std::string bytes = bytesOf(dir.file("s.wav"));
    // The header stays whole and still promises 40000 frames, so open succeeds and the lack shows
    // only while reading.
    std::ofstream(dir.file("cut.wav"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    auto opened = SoundFileInput::open(dir.file("cut.wav"));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto in = std::move(opened).value();
    readAll(*in, 40960, 48000);
    EXPECT_TRUE(in->exhausted());
    // rfind from position 0 can match only at the start, so the message must begin with the path
    // and reason; more may follow.
    EXPECT_EQ(in->error().rfind(dir.file("cut.wav") + ": cannot read sound file: cut short", 0), 0u) << in->error();
}

}  // namespace
}  // namespace scopelab
