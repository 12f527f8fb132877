/*
 * Takes the header of an RF64 stream apart chunk by chunk, using plain forward reads because a
 * pipe cannot be sought. readRf64Header keeps the bodies of the ds64 and fmt chunks, skips the
 * others and stops at the data chunk. There samplesOf turns the fmt body into a libsndfile raw
 * format, and the ds64 sizes give the frame count. Each read asks for exactly the bytes needed, so
 * the descriptor ends on the first sample.
 */
#include "audio/rf64_stream.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace scopelab {
namespace {

// Builds the value from the highest byte down, so bytes 10 00 (hex) give 16. The caller makes sure
// that `at + bytes` lies inside `b`.
uint64_t little(std::string_view b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Up to `n` bytes, fewer only at the end of the stream or on a read error.
std::string readUpTo(int fd, std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, bytes.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

// Reads and discards, as a pipe has no offset to move. False means the stream ended or failed
// before `n` bytes had passed.
bool skip(int fd, uint64_t n) {
    char junk[4096];
    while (n > 0) {
        const ssize_t r = ::read(fd, junk, n < sizeof junk ? static_cast<std::size_t>(n) : sizeof junk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        n -= static_cast<uint64_t>(r);
    }
    return true;
}

// The raw encoding of a format chunk's samples, or a reason.
Result<Rf64Samples> samplesOf(std::string_view fmt) {
    if (fmt.size() < 16) return Status::failure("its fmt chunk is " + std::to_string(fmt.size()) + " bytes, too short");
    uint64_t tag = little(fmt, 0, 2);
    if (tag == 0xFFFE && fmt.size() >= 26) tag = little(fmt, 24, 2);  // the extensible form's sub-format
    Rf64Samples s;
    s.channels = static_cast<int>(little(fmt, 2, 2));
    // The clamp keeps a rate above INT32_MAX from turning negative in the cast.
    s.samplerate = static_cast<int>(std::min<uint64_t>(little(fmt, 4, 4), INT32_MAX));
    s.frameBytes = static_cast<int>(little(fmt, 12, 2));
    if (s.channels < 1 || s.samplerate < 1) return Status::failure("no channels or no sample rate");
    // Bytes per sample of one channel: 6 bytes a frame over 2 channels give 3, hence 24-bit PCM. A
    // frame size of 0, or one the channels do not divide, gives 0 and matches no encoding, so a
    // successful result has a non-zero frameBytes to divide by.
    const int bytes = s.frameBytes % s.channels == 0 ? s.frameBytes / s.channels : 0;
    int encoding = 0;
    if (tag == 1 && bytes >= 1 && bytes <= 4) {
        const int pcm[] = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
        encoding = pcm[bytes - 1];
    } else if (tag == 3 && (bytes == 4 || bytes == 8)) {
        encoding = bytes == 4 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
    } else if ((tag == 6 || tag == 7) && bytes == 1) {
        encoding = tag == 6 ? SF_FORMAT_ALAW : SF_FORMAT_ULAW;
    }
    if (encoding == 0) {
        char what[96];
        std::snprintf(what, sizeof what, "its encoding (format tag 0x%04llx, %d bytes a frame) cannot be read",
                      static_cast<unsigned long long>(tag), s.frameBytes);
        return Status::failure(what);
    }
    s.format = SF_FORMAT_RAW | encoding | SF_ENDIAN_LITTLE;
    return s;
}

}  // namespace

bool startsRf64(std::string_view head) {
    return head.size() >= 12 && head.substr(0, 4) == "RF64" && head.substr(8, 4) == "WAVE";
}

Result<Rf64Samples> readRf64Header(int fd) {
    if (!startsRf64(readUpTo(fd, 12))) return Status::failure("not an RF64 file");
    // The ds64 chunk holds the 64-bit sizes of the data chunk and of any
    // other chunk whose 32-bit size is all ones.
    std::string ds64, fmt;
    constexpr uint32_t kUnknown = 0xFFFFFFFF;
    constexpr uint32_t kLargestRead = 1 << 20;  // of a ds64 or fmt chunk
    for (;;) {
        const std::string head = readUpTo(fd, 8);
        if (head.size() < 8) return Status::failure("the stream ends before its sound data");
        const std::string_view id = std::string_view(head).substr(0, 4);
        const uint32_t size32 = static_cast<uint32_t>(little(head, 4, 4));
        if (id == "data") {
            if (fmt.empty()) return Status::failure("no fmt chunk before its sound data");
            Result<Rf64Samples> s = samplesOf(fmt);
            if (!s.ok()) return s;
            // The data size in ds64, at bytes 8 to 15, wins over the chunk's own 32-bit size,
            // which counts only without a long enough ds64.
            const uint64_t bytes = ds64.size() >= 16 ? little(ds64, 8, 8) : (size32 == kUnknown ? 0 : size32);
            const bool open = bytes == 0 || bytes == ~uint64_t{0};
            // A partial last frame is dropped: 1003 bytes at 4 bytes a frame make 250 frames.
            const uint64_t frames = open ? 0 : bytes / static_cast<uint64_t>(s->frameBytes);
            s->frames = frames > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(frames);
            return s;
        }
        uint64_t size = size32;
        if (size32 == kUnknown && ds64.size() >= 28) {
            // The ds64 table: entries of a chunk name and its 64-bit size.
            const uint64_t entries = little(ds64, 24, 4);
            bool found = false;
            // The entry count comes from the stream, so each 12-byte entry must also fit in the
            // body: with 40 bytes, entry 0 ends at 40 and is read, entry 1 would end at 52 and
            // stops the search.
            for (uint64_t k = 0; k < entries && 28 + 12 * (k + 1) <= ds64.size() && !found; ++k) {
                const std::size_t at = static_cast<std::size_t>(28 + 12 * k);
                if (std::string_view(ds64).substr(at, 4) == id) size = little(ds64, at + 4, 8), found = true;
            }
            if (!found) return Status::failure("a chunk before its sound data has no size");
        }
        // Only the first non-empty chunk of each kind is kept; a repeated one is skipped like any
        // other chunk.
        const bool keep = (id == "ds64" && ds64.empty()) || (id == "fmt " && fmt.empty());
        // Checked before readUpTo allocates the whole size the stream claims.
        if (keep && size > kLargestRead) {
            return Status::failure("its " + std::string(id) + " chunk of " + std::to_string(size) + " bytes is too large");
        }
        if (keep) {
            std::string body = readUpTo(fd, static_cast<std::size_t>(size));
            if (body.size() < size) return Status::failure("the stream ends before its sound data");
            (id == "ds64" ? ds64 : fmt) = std::move(body);
            // Chunks are padded to an even length: after a 17-byte body one more byte is read, or
            // the next chunk's name would start one byte early.
            if (size & 1 && !skip(fd, 1)) return Status::failure("the stream ends before its sound data");
        } else if (!skip(fd, size + (size & 1))) {
            return Status::failure("the stream ends before its sound data");
        }
    }
}

}  // namespace scopelab
