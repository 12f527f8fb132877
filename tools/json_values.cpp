#include "tools/json_values.h"

#include <initializer_list>

#include "base/number_text.h"
#include "script/script_file.h"

namespace scopelab::render {
namespace {

void escapeByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

// A JSON string: quotes and backslashes escaped, control bytes and DEL as
// \u00XX, whole well-formed UTF-8 sequences as they are and any other byte
// as \u00XX (the character of its number).
void writeString(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
            escapeByte(out, c);
        } else if (c >= 0x80) {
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
    out.push_back('"');
}

using Keys = std::initializer_list<std::string_view>;

bool named(const Keys& keys, std::string_view key) {
    for (std::string_view k : keys)
        if (k == key) return true;
    return false;
}

// One value on one line: ", " and ": " between the parts, or "," alone when
// `compact` (and in members named in `compactKeys`); a number that is not an
// integer in std::to_chars' shortest form.
void writeValue(std::string& out, const Json& v, bool compact, const Keys& compactKeys) {
    const char* comma = compact ? "," : ", ";
    if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const Json& e : v) {
            if (!first) out += comma;
            first = false;
            writeValue(out, e, compact, compactKeys);
        }
        out.push_back(']');
    } else if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, e] : v.items()) {
            if (!first) out += comma;
            first = false;
            writeString(out, key);
            out += compact ? ":" : ": ";
            writeValue(out, e, compact || named(compactKeys, key), compactKeys);
        }
        out.push_back('}');
    } else if (v.is_string()) {
        writeString(out, v.get_ref<const std::string&>());
    } else if (v.is_number_float()) {
        out += shortestText(v.get<double>());
    } else {
        out += v.dump();
    }
}

bool isListOfLists(const Json& v) {
    if (!v.is_array() || v.empty()) return false;
    for (const Json& e : v)
        if (!e.is_array()) return false;
    return true;
}

}  // namespace

Json jsonNumber(double v) { return v; }

Json jsonNumber(float v) {
    // The double whose shortest text is the float's, so the document shows
    // the float's own digits.
    double shortest = v;
    readWholeNumber(shortestText(v), shortest);
    return shortest;
}

std::string writtenJson(const Json& document, Keys compactKeys) {
    std::string out = "{";
    for (const auto& [key, value] : document.items()) {
        out += out.size() == 1 ? "\n  " : ",\n  ";
        writeString(out, key);
        out += ": ";
        if (!isListOfLists(value)) {
            writeValue(out, value, named(compactKeys, key), compactKeys);
            continue;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += i ? ",\n    " : "[\n    ";
            writeValue(out, value[i], named(compactKeys, key), compactKeys);
        }
        out += "\n  ]";
    }
    return out + "\n}\n";
}

}  // namespace scopelab::render
