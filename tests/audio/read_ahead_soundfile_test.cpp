// The sound file of sound-file mode, read ahead on its thread or decoded in place.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "audio/read_ahead_soundfile.h"
#include "tests/support/fake_audio.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using Mode = ReadAheadSoundfile::Mode;

class ReadAhead : public ::testing::TestWithParam<Mode> {
protected:
    testing::FakeLibrary library;
    testing::TempDir dir;
    std::vector<std::string> messages;
    std::optional<std::string> chosen;

    void SetUp() override {
        library.setMessageHandler([this](const std::string& m) { messages.push_back(m); });
        library.setFileChooser([this] { return chosen; });
    }
    void block(AFSoundfile& f, std::vector<float>& l, std::vector<float>& r) {
        float* buffers[2] = {l.data(), r.data()};
        f.getBuffers(buffers, 2, static_cast<int32_t>(l.size()));
    }
};

TEST_P(ReadAhead, CancelledOrUnreadableAnswersNonZero) {
    ReadAheadSoundfile file(library, GetParam());
    EXPECT_NE(file.open(), 0);  // cancelled: no message
    EXPECT_TRUE(messages.empty());
    chosen = dir.file("missing.wav");
    EXPECT_NE(file.open(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("missing.wav: cannot read sound file"), std::string::npos) << messages[0];
    std::vector<float> l(512, 1.0f), r(512, 1.0f);
    block(file, l, r);  // nothing open: silence
    EXPECT_EQ(l, std::vector<float>(512, 0.0f));
    EXPECT_EQ(file.duration(), 0.0f);
}

TEST_P(ReadAhead, MonoFeedsBothChannelsThenSilenceWithSecondsOfDurationAndElapsed) {
    const testing::StereoSignal s = testing::makeTestSignal(48000, 24000 + 100);
    ASSERT_TRUE(testing::writeWav(dir.file("m.wav"), s, 1));
    chosen = dir.file("m.wav");
    ReadAheadSoundfile file(library, GetParam());
    file.setResamplingRate(48000.0f);
    ASSERT_EQ(file.open(), 0);
    EXPECT_FLOAT_EQ(file.duration(), (24000 + 100) / 48000.0f);
    EXPECT_EQ(file.elapsed(), 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader has it all by now

    std::vector<float> l(512), r(512), all;
    const int blocks = 24100 / 512 + 3;
    for (int b = 0; b < blocks; ++b) {
        block(file, l, r);
        EXPECT_EQ(l, r) << "block " << b;
        all.insert(all.end(), l.begin(), l.end());
        if (b == 9) {
            EXPECT_FLOAT_EQ(file.elapsed(), 10 * 512 / 48000.0f);
        }
    }
    for (size_t j = 0; j < s.left.size(); ++j) ASSERT_EQ(all[j], s.left[j]) << j;
    for (size_t j = s.left.size(); j < all.size(); ++j) ASSERT_EQ(all[j], 0.0f) << j;
    EXPECT_FLOAT_EQ(file.elapsed(), file.duration());  // stays at the end
    EXPECT_EQ(file.lateFrames(), 0u);

    file.close();
    EXPECT_EQ(file.duration(), 0.0f);
    EXPECT_EQ(file.elapsed(), 0.0f);
    ASSERT_EQ(file.open(), 0);  // opens anew from the start
    block(file, l, r);
    EXPECT_EQ(l[0], s.left[0]);
    EXPECT_EQ(l[511], s.left[511]);
}

TEST_P(ReadAhead, ResamplesToTheConfiguredRate) {
    ASSERT_TRUE(testing::writeWav(dir.file("s.wav"), testing::makeTestSignal(44100, 44100)));
    chosen = dir.file("s.wav");
    ReadAheadSoundfile file(library, GetParam());
    file.setResamplingRate(96000.0f);
    ASSERT_EQ(file.open(), 0);
    EXPECT_FLOAT_EQ(file.duration(), 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<float> l(512), r(512);
    int64_t sound = 0;
    for (int b = 0; b < 96000 / 512 + 4; ++b) {
        block(file, l, r);
        for (float v : l) sound += v != 0.0f;
    }
    // One second of tone at 96000, give or take the converter's edges.
    EXPECT_NEAR(static_cast<double>(sound), 96000.0, 300.0);
}

TEST_P(ReadAhead, AFileCutShortIsReportedOnceOnTheMessageLine) {
    ASSERT_TRUE(testing::writeWav(dir.file("s.wav"), testing::makeTestSignal(48000, 30000)));
    std::string bytes;
    {
        std::ifstream f(dir.file("s.wav"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::ofstream(dir.file("cut.wav"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    chosen = dir.file("cut.wav");
    ReadAheadSoundfile file(library, GetParam());
    file.setResamplingRate(48000.0f);
    ASSERT_EQ(file.open(), 0);
    std::vector<float> l(512), r(512);
    for (int b = 0; b < 80; ++b) block(file, l, r);
    file.close();  // joins the reader: its message is in by now
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(dir.file("cut.wav") + ": cannot read sound file: cut short", 0), 0u) << messages[0];
}

long openFiles() {
    long n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_P(ReadAhead, PlayPressedTenThousandTimesFreesEveryPlayback) {
    ASSERT_TRUE(testing::writeWav(dir.file("s.wav"), testing::makeTestSignal(48000, 4800)));
    chosen = dir.file("s.wav");
    ReadAheadSoundfile file(library, GetParam());
    file.setResamplingRate(48000.0f);
    // The reader form has an audio thread taking blocks all along, as a card
    // would; the synchronous form is read on the caller's thread.
    std::atomic<bool> done{false};
    std::atomic<uint64_t> passes{0};
    std::thread audio;
    auto pressPlay = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(file.open(), 0);
            if (GetParam() == Mode::Synchronous) {
                std::vector<float> l(512), r(512);
                block(file, l, r);
                file.elapsed();
            }
            file.close();
        }
    };
    if (GetParam() == Mode::ReaderThread) {
        audio = std::thread([&] {
            std::vector<float> l(512), r(512);
            float* buffers[2] = {l.data(), r.data()};
            while (!done.load()) {
                file.getBuffers(buffers, 2, 512);
                file.elapsed();
                passes.fetch_add(1);
            }
        });
    }
    // The last playback closed may still be marked by the audio thread and
    // so wait for the next close to be freed; counted once the audio thread
    // has passed by without it, every closed playback is gone.
    auto settle = [&] {
        const uint64_t seen = passes.load();
        while (GetParam() == Mode::ReaderThread && passes.load() < seen + 2) std::this_thread::yield();
        file.close();
    };
    pressPlay(100);  // the allocator settles
    settle();
    const long files = openFiles();
    const long resident = residentKilobytes();
    pressPlay(10000);
    settle();
    EXPECT_EQ(openFiles(), files);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine (256 MB by default),
    // so resident memory says nothing there; every other build checks it.
    EXPECT_LT(residentKilobytes() - resident, 8 * 1024);
#else
    (void)resident;
#endif
    done = true;
    if (audio.joinable()) audio.join();
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadAhead, ::testing::Values(Mode::ReaderThread, Mode::Synchronous),
                         [](const auto& info) {
                             return info.param == Mode::ReaderThread ? std::string("ReaderThread")
                                                                     : std::string("Synchronous");
                         });

}  // namespace
}  // namespace scopelab
