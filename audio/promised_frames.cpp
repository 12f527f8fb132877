/*
 * Chooses a parser by the magic at offset 0, checked together with the form name at offset 8 for
 * the RIFF, RF64 and AIFF families, and lets it walk the chunks or read a fixed offset. Byte sizes
 * pass through framesOf() to become whole frames, while AIFF's count is returned as stored. A size
 * field that lies beyond the header gives 0.
 */
#include "audio/promised_frames.h"

#include <cstring>

namespace scopelab {
namespace {

uint64_t little(std::string_view b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

uint64_t big(std::string_view b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

bool has(std::string_view b, std::size_t at, std::string_view text) {
    return b.size() >= at + text.size() && b.substr(at, text.size()) == text;
}

// Bytes of sound as frames; a size a stream leaves open promises nothing.
int64_t framesOf(uint64_t bytes, uint64_t unknown, int frameBytes) {
    if (frameBytes <= 0 || bytes == 0 || bytes == unknown) return 0;
    // A trailing partial frame is dropped: 10 bytes at 4 per frame are 2 frames.
    const uint64_t frames = bytes / static_cast<uint64_t>(frameBytes);
    return frames > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(frames);
}

int64_t riffWave(std::string_view b, int frameBytes) {
    // Chunks follow the 12-byte form header, padded to even length: a 16-byte chunk at 12 puts the
    // next at 36.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const uint64_t size = little(b, at + 4, 4);
        if (has(b, at, "data")) return framesOf(size, 0xFFFFFFFFull, frameBytes);
        at += 8 + size + (size & 1);
    }
    return 0;
}

int64_t rf64(std::string_view b, int frameBytes) {
    // The ds64 chunk comes first: its RIFF size, then the data size.
    if (!has(b, 12, "ds64") || b.size() < 36) return 0;
    return framesOf(little(b, 28, 8), ~uint64_t{0}, frameBytes);
}

// Both GUIDs contain zero bytes, so their views are built with an explicit length of 16.
constexpr char kW64Riff[] = "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00";
constexpr char kW64Data[] = "data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A";

int64_t w64(std::string_view b, int frameBytes) {
    // GUID-named chunks whose 64-bit sizes count their 24 header bytes,
    // each starting on 8 bytes.
    const std::string_view data(kW64Data, 16);
    for (std::size_t at = 40; at + 24 <= b.size();) {
        const uint64_t size = little(b, at + 16, 8);
        if (size < 24) return 0;
        // Tested before the limit below, since a data chunk is usually larger than the header. An
        // open size of all ones is also reduced by 24, hence the adjusted unknown value.
        if (b.substr(at, 16) == data) return framesOf(size - 24, ~uint64_t{0} - 24, frameBytes);
        // This bound also keeps the rounding below from wrapping.
        if (size > b.size()) return 0;
        at += static_cast<std::size_t>((size + 7) & ~uint64_t{7});
    }
    return 0;
}

int64_t aiff(std::string_view b) {
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const uint64_t size = big(b, at + 4, 4);
        // The frame count follows the two-byte channel count, so it ends at at + 14.
        if (has(b, at, "COMM")) return b.size() >= at + 14 ? static_cast<int64_t>(big(b, at + 10, 4)) : 0;
        at += 8 + size + (size & 1);
    }
    return 0;
}

int64_t au(std::string_view b, int frameBytes) {
    if (b.size() < 12) return 0;
    return framesOf(big(b, 8, 4), 0xFFFFFFFFull, frameBytes);
}

}  // namespace

int64_t promisedFrames(std::string_view header, int frameBytes) {
    if (has(header, 0, "RIFF") && has(header, 8, "WAVE")) return riffWave(header, frameBytes);
    if ((has(header, 0, "RF64") || has(header, 0, "BW64")) && has(header, 8, "WAVE")) return rf64(header, frameBytes);
    if (has(header, 0, std::string_view(kW64Riff, 16))) return w64(header, frameBytes);
    if (has(header, 0, "FORM") && (has(header, 8, "AIFF") || has(header, 8, "AIFC"))) return aiff(header);
    if (has(header, 0, ".snd")) return au(header, frameBytes);
    return 0;
}

}  // namespace scopelab
