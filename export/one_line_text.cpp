/*
 * Copies text byte by byte, keeping printable ASCII and whole UTF-8 sequences and writing every
 * other byte as an escape. The lead byte only suggests a sequence length; isValidUtf8 then decides
 * whether those bytes stand.
 */
#include "export/one_line_text.h"

#include "script/script_file.h"

namespace scopelab {
namespace {

// Two lower-case hex digits, high half first: 0x1b becomes \x1b.
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    out += "\\x";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

// A byte that cannot lead a sequence, such as 0x80, gives 1 and ends up escaped.
std::size_t sequenceLength(unsigned char lead) {
    return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

}  // namespace

std::string oneLineText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            appendEscaped(out, c);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            const std::size_t len = sequenceLength(c);
            if (len > 1 && i + len <= text.size() && isValidUtf8(text.substr(i, len))) {
                out.append(text.substr(i, len));
                i += len;
                continue;
            }
            // Only this one byte is escaped and the next is judged afresh, so 0xC3 followed by 'A'
            // gives \xc3A and the letter survives.
            appendEscaped(out, c);
        }
        ++i;
    }
    return out;
}

}  // namespace scopelab
