#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "audio/sound_file_input.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::StereoSignal;
using testing::TempDir;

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
    std::string error;
    auto in = SoundFileInput::open(dir.file("a.wav"), error);
    ASSERT_TRUE(in) << error;
    EXPECT_EQ(in->framesAt(48000), 1000);
    std::vector<float> right;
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
    std::string error;
    auto in = SoundFileInput::open(dir.file("mono.wav"), error);
    ASSERT_TRUE(in) << error;
    EXPECT_EQ(in->framesAt(96000), 96000);
    std::vector<float> right;
    std::vector<float> left = readAll(*in, 96000, 96000, &right);
    EXPECT_EQ(left, right);
    // A 1 kHz tone at 96000: compare the middle of the file with the ideal.
    double err = 0;
    int best = 0;
    for (int lag = -64; lag <= 64; ++lag) {
        double e = 0;
        for (int i = 40000; i < 41000; ++i) e += std::abs(left[i + lag] - 0.5 * std::sin(2 * M_PI * 1000.0 * i / 96000));
        if (lag == -64 || e < err) err = e, best = lag;
    }
    EXPECT_LT(err / 1000, 1e-3) << "lag " << best;
}

TEST(SoundFileInput, MissingAndCorruptFilesAreReportedByName) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(SoundFileInput::open(dir.file("none.wav"), error));
    EXPECT_NE(error.find("none.wav"), std::string::npos);
    std::ofstream(dir.file("bad.wav")) << "RIFF this is not a sound file at all";
    error.clear();
    EXPECT_FALSE(SoundFileInput::open(dir.file("bad.wav"), error));
    EXPECT_NE(error.find("bad.wav"), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace scopelab
