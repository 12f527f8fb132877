/*
 * Turns output files into the text kept as golden files and explains the first mismatch between
 * two such texts. WAV files become a chunk by chunk description with the samples reduced to a
 * hash, FRD files lose the date in their first line, and other forms stay as they are. The WAV
 * walk checks that each chunk lies inside the file before describing it, and the byte readers rely
 * on that. Comparison is by text, preceded for JSON by a comparison of values.
 */
#include "tests/golden/golden_forms.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

#include "tests/golden/json_difference.h"
#include "tests/golden/sha256.h"

namespace scopelab::golden {
namespace {

// Reads little-endian, highest byte first into v: 80 bb 00 00 gives 48000. The caller must make
// sure that four bytes exist at `at`. The cast stops bytes from 0x80 up being sign-extended.
uint32_t u32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}
uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string hex(const std::string& b, std::size_t from, std::size_t to) {
    std::string out;
    char two[3];
    for (std::size_t i = from; i < to; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(b[i]));
        out += two;
    }
    return out;
}

// One chunk's description; `at` is the start of its data.
void describeChunk(std::ostringstream& out, const std::string& b, const std::string& id, std::size_t at,
                   std::size_t size, uint16_t blockAlign) {
    out << "chunk '" << id << "' " << size << " bytes\n";
    // A fmt chunk under 16 bytes fails this test and ends in the last branch as plain hex, so no
    // field is read beyond its end.
    if (id == "fmt " && size >= 16) {
        out << "  format " << u16(b, at) << ", channels " << u16(b, at + 2) << ", rate " << u32(b, at + 4)
            << ", bytes per second " << u32(b, at + 8) << ", block align " << u16(b, at + 12) << ", bits "
            << u16(b, at + 14) << "\n";
        if (size > 16) out << "  more " << hex(b, at + 16, at + size) << "\n";
    } else if (id == "PEAK" && size >= 8) {
        // The second word is the time the file was written.
        out << "  version " << u32(b, at) << ", time stamp not compared\n";
        // Each entry is a float and a frame number, 8 bytes together. A 24-byte chunk has two, at
        // offsets 8 and 16.
        for (std::size_t p = at + 8; p + 8 <= at + size; p += 8) {
            float value;
            const uint32_t bits = u32(b, p);
            std::memcpy(&value, &bits, sizeof value);
            char text[64];
            // Nine significant digits identify any 32-bit float; the hex beside them shows the
            // exact bits.
            std::snprintf(text, sizeof text, "%.9g", value);
            out << "  peak " << text << " (" << hex(b, p, p + 4) << ") at frame " << u32(b, p + 4) << "\n";
        }
        if ((size - 8) % 8) out << "  more " << hex(b, at + size - (size - 8) % 8, at + size) << "\n";
    } else if (id == "data") {
        // blockAlign is 0 when no usable fmt chunk came before the data; the frame count is then
        // left out, which also avoids dividing by zero. With a block align of 4, 10 bytes read as
        // 2 frames and a part.
        if (blockAlign) out << "  frames " << size / blockAlign << (size % blockAlign ? " and a part" : "") << "\n";
        out << "  sha256 " << sha256Hex(std::string_view(b).substr(at, size)) << "\n";
    } else {
        out << "  bytes " << hex(b, at, at + size) << "\n";
    }
}

std::string describeWav(const std::string& b) {
    std::ostringstream out;
    // The length test must come first, since compare throws when its start lies beyond the end of
    // the string.
    if (b.size() < 12 || (b.compare(0, 4, "RIFF") != 0 && b.compare(0, 4, "RF64") != 0) ||
        b.compare(8, 4, "WAVE") != 0) {
        out << "not a WAV file: " << b.size() << " bytes, sha256 " << sha256Hex(b) << "\n";
        return out.str();
    }
    out << b.substr(0, 4) << " size " << u32(b, 4) << " WAVE, file " << b.size() << " bytes\n";
    std::size_t at = 12;
    uint16_t blockAlign = 0;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = u32(b, at + 4);
        const std::size_t end = at + 8 + size;
        // A chunk claiming more than the file holds ends the description, because neither its
        // contents nor a next header can be located.
        if (end > b.size()) {
            out << "chunk '" << id << "' " << size << " bytes, cut short at " << b.size() - at - 8 << "\n";
            return out.str();
        }
        // Block align is at offset 12 of the fmt data, so 14 bytes suffice. It is remembered for
        // the data chunk that follows.
        if (id == "fmt " && size >= 14) blockAlign = u16(b, at + 8 + 12);
        describeChunk(out, b, id, at + 8, size, blockAlign);
        // Chunks start at even offsets, so an odd size is followed by a pad byte: 5 bytes of data
        // from offset 20 end at 25, and the next header is at 26.
        at = end + (size & 1);
    }
    if (at < b.size()) out << "trailing " << hex(b, at, b.size()) << "\n";
    return out.str();
}

// Only the first line is masked; a date further down is still compared.
std::string maskFrdDate(std::string text) {
    static const std::regex date("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2} UTC");
    const std::size_t eol = text.find('\n');
    const std::string first = text.substr(0, eol);
    return std::regex_replace(first, date, "<date>") + (eol == std::string::npos ? "" : text.substr(eol));
}

std::string line(const std::string& text, std::size_t from) {
    const std::size_t eol = text.find('\n', from);
    return text.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
}

// The first line that differs, with its number.
std::string textDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::size_t at = 0, number = 1;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        if (expected[at] == '\n') ++number;
        ++at;
    }
    // Searches from before the differing character, which may itself be a line feed. For "ab\ncd"
    // and "ab\ncx", at is 4, the line feed is found at 2, and both lines print from 3. One start
    // serves both texts because they are equal up to at.
    const std::size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    std::ostringstream out;
    out << "line " << number << " differs (golden " << expected.size() << " bytes, now " << actual.size()
        << " bytes)\n  golden: " << (from < expected.size() ? line(expected, from) : "<end of file>")
        << "\n  now:    " << (from < actual.size() ? line(actual, from) : "<end of file>");
    return out.str();
}

}  // namespace

std::string goldenForm(Form form, const std::string& bytes) {
    switch (form) {
        case Form::kWav: return describeWav(bytes);
        case Form::kFrd: return maskFrdDate(bytes);
        case Form::kBytes:
        case Form::kJson: return bytes;
    }
    // Reached only by a value that is none of the enumerators.
    return bytes;
}

std::string difference(Form form, const std::string& expected, const std::string& actual) {
    if (form == Form::kJson) {
        // The values first, for a message that names the member; then the
        // text itself (number forms, escapes, layout).
        if (std::string values = jsonDifference(expected, actual); !values.empty()) return values;
    }
    return textDifference(expected, actual);
}

}  // namespace scopelab::golden
