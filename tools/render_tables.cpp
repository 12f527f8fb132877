#include "tools/render_tables.h"

#include <cmath>
#include <cstdio>

#include "app/oscilloscope.h"
#include "base/number_text.h"
#include "script/script_file.h"

namespace scopelab::render {
namespace {

template <class T>
std::string number(T v) {
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    return shortestText(v);
}

void escapeByte(std::string& out, unsigned char c) {
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04x", c);
    out += u;
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
            escapeByte(out, c);
        } else if (c >= 0x80) {
            // A whole well-formed sequence goes through as it is.
            const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            if (len > 1 && i + len <= s.size() && isValidUtf8(s.substr(i, len))) {
                out.append(s.substr(i, len));
                i += len;
                continue;
            }
            escapeByte(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace

std::string tablesJson(const Oscilloscope& osc) {
    const BufferNameTable& n = osc.names;
    const CommandTable& c = osc.commands;
    std::string j = "{\n  \"commtotal\": " + std::to_string(c.commtotal) + ",\n  \"rows\": [";
    // All 100 rows, those beyond commtotal included (they may hold an earlier compile's values).
    for (int32_t k = 0; k < kTableCapacity; ++k) {
        j += k ? ",\n    " : "\n    ";
        j += "[" + std::to_string(c.cmnd0[k]) + ", " + std::to_string(c.cmnd1[k]) + ", " + std::to_string(c.cmnd2[k]) +
             ", " + std::to_string(c.cmnd3[k]) + ", " + number(c.cmnd4[k]) + ", " + number(c.cmnd5[k]) + "]";
    }
    j += "\n  ],\n  \"bufftotal\": " + std::to_string(n.bufftotal) + ",\n  \"names\": [";
    for (int32_t i = 0; i < n.bufftotal && i < kTableCapacity; ++i) j += (i ? ", " : "") + quoted(n.bufd0[i]);
    j += "],\n  \"errtext\": " + quoted(osc.errtext->stringValue());
    j += ",\n  \"spesw\": " + std::to_string(osc.spesw) + ",\n  \"inten\": " + std::to_string(osc.inten);
    j += ",\n  \"a1\": " + number(osc.a1) + ",\n  \"a2\": " + number(osc.a2) + ",\n  \"b0\": " + number(osc.b0) +
         ",\n  \"b1\": " + number(osc.b1) + ",\n  \"b2\": " + number(osc.b2) + "\n}\n";
    return j;
}

}  // namespace scopelab::render
