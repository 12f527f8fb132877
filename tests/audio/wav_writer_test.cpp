// The float WAV writer at the 4 GiB boundary of a plain WAV header. The big
// files go through libsndfile into a sink that keeps only the header bytes,
// so nothing near 4 GiB reaches the disk.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "audio/wav_writer.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

// A file that keeps its first bytes and the length of the rest.
struct HeaderSink {
    std::vector<unsigned char> head = std::vector<unsigned char>(4096);
    sf_count_t position = 0, length = 0;

    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* u) { return static_cast<HeaderSink*>(u)->length; };
        v.seek = [](sf_count_t offset, int whence, void* u) {
            auto* s = static_cast<HeaderSink*>(u);
            s->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->position + offset : s->length + offset;
            return s->position;
        };
        v.read = [](void*, sf_count_t, void*) { return sf_count_t{0}; };
        v.write = [](const void* p, sf_count_t n, void* u) {
            auto* s = static_cast<HeaderSink*>(u);
            const auto* bytes = static_cast<const unsigned char*>(p);
            for (sf_count_t i = 0; i < n && s->position + i < static_cast<sf_count_t>(s->head.size()); ++i)
                s->head[static_cast<size_t>(s->position + i)] = bytes[i];
            s->position += n;
            if (s->position > s->length) s->length = s->position;
            return n;
        };
        v.tell = [](void* u) { return static_cast<HeaderSink*>(u)->position; };
        return v;
    }

    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &head[at], 4);
        return v;
    }
    uint64_t u64(size_t at) const {
        uint64_t v;
        std::memcpy(&v, &head[at], 8);
        return v;
    }
    std::string tag(size_t at) const { return std::string(reinterpret_cast<const char*>(&head[at]), 4); }
    // Where the chunk `name` starts, searching the header.
    size_t chunk(const std::string& name) const {
        for (size_t at = 12; at + 8 < head.size(); at += 8 + u32(at + 4))
            if (tag(at) == name) return at;
        return 0;
    }
};

// Writes `frames` silent stereo float frames in the form the writer picks
// for a run planned at `planned` frames.
HeaderSink writeFrames(int64_t planned, int64_t frames) {
    HeaderSink sink;
    SF_VIRTUAL_IO io = HeaderSink::io();
    SF_INFO info{};
    info.samplerate = 192000;
    info.channels = 2;
    info.format = wavFormatForFrames(planned);
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return sink;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    constexpr int64_t kPiece = 1 << 20;
    std::vector<float> silence(2 * kPiece);
    for (int64_t left = frames; left > 0; left -= kPiece) sf_writef_float(file, silence.data(), std::min(left, kPiece));
    sf_close(file);
    return sink;
}

TEST(WavWriter, APlainWavUpToItsLimitAndRf64Beyond) {
    // The longest run a plain WAV holds: its 32-bit sizes are exact.
    HeaderSink plain = writeFrames(kPlainWavMaxFrames, kPlainWavMaxFrames);
    EXPECT_EQ(plain.tag(0), "RIFF");
    EXPECT_EQ(plain.u32(4), static_cast<uint64_t>(plain.length) - 8);
    const size_t data = plain.chunk("data");
    ASSERT_NE(data, 0u);
    EXPECT_EQ(plain.u32(data + 4), static_cast<uint64_t>(kPlainWavMaxFrames) * 8);

    // Past the 4 GiB of a 32-bit size: planned as RF64, the 64-bit sizes of
    // "ds64" hold it. A plain WAV header would wrap there.
    const int64_t longer = (int64_t{1} << 29) + 1;  // 4 GiB + 8 bytes of data
    HeaderSink rf64 = writeFrames(longer, longer);
    EXPECT_EQ(rf64.tag(0), "RF64");
    EXPECT_EQ(rf64.u32(4), 0xFFFFFFFFu);
    ASSERT_EQ(rf64.tag(12), "ds64");
    EXPECT_EQ(rf64.u64(20), static_cast<uint64_t>(rf64.length) - 8);  // RIFF size
    EXPECT_EQ(rf64.u64(28), static_cast<uint64_t>(longer) * 8);       // data size
    EXPECT_EQ(rf64.u64(36), static_cast<uint64_t>(longer));           // sample frames
    HeaderSink wrapped = writeFrames(0, longer);
    EXPECT_EQ(wrapped.tag(0), "RIFF");
    EXPECT_NE(wrapped.u32(4), static_cast<uint64_t>(wrapped.length) - 8);

    // Planned just past the writer's limit, the RF64 that still fits in 4 GiB
    // is turned back into a WAV at close, with exact sizes.
    HeaderSink downgraded = writeFrames(kPlainWavMaxFrames + 1, kPlainWavMaxFrames + 1);
    EXPECT_EQ(downgraded.tag(0), "RIFF");
    EXPECT_EQ(downgraded.u32(4), static_cast<uint64_t>(downgraded.length) - 8);

    // A run of unknown length that stays short becomes a WAV at close.
    HeaderSink shortStream = writeFrames(-1, 1000);
    EXPECT_EQ(shortStream.tag(0), "RIFF");
    EXPECT_EQ(shortStream.u32(4), static_cast<uint64_t>(shortStream.length) - 8);
}

TEST(WavWriter, APlainWavRefusesFramesBeyondItsLimitInsteadOfWrapping) {
    // /dev/null takes the bytes directly, so the limit is reached without a file.
    auto created = WavWriter::create("/dev/null", 192000, 1000);
    ASSERT_TRUE(created.ok()) << created.message();
    auto writer = std::move(created).value();
    constexpr int32_t kPiece = 1 << 20;
    std::vector<float> left(kPiece), right(kPiece);
    int64_t written = 0;
    while (written + kPiece <= kPlainWavMaxFrames) {
        ASSERT_TRUE(writer->write(left.data(), right.data(), kPiece)) << writer->error();
        written += kPiece;
    }
    EXPECT_TRUE(writer->write(left.data(), right.data(), static_cast<int32_t>(kPlainWavMaxFrames - written)));
    EXPECT_FALSE(writer->write(left.data(), right.data(), 1));
    EXPECT_EQ(writer->error(), "/dev/null: cannot write sound file: longer than a WAV file holds");
    EXPECT_FALSE(writer->close());
}

TEST(WavWriter, ShortRunsKeepThePlainWavForm) {
    testing::TempDir dir;
    auto created = WavWriter::create(dir.file("y.wav"), 48000, 100);
    ASSERT_TRUE(created.ok()) << created.message();
    auto writer = std::move(created).value();
    std::vector<float> left(100, 0.25f), right(100, -0.25f);
    ASSERT_TRUE(writer->write(left.data(), right.data(), 100));
    ASSERT_TRUE(writer->close()) << writer->error();
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.file("y.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, 100);
}

}  // namespace
}  // namespace scopelab
