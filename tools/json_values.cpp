#include "tools/json_values.h"

#include <cmath>
#include <cstdint>

#include "base/number_text.h"
#include "script/script_file.h"

namespace scopelab::render {
namespace {

// Whole numbers that a double holds exactly; -0 stays a double.
bool isWhole(double v) {
    return std::trunc(v) == v && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v));
}

std::string oneLine(const Json& v) {
    std::string out;
    if (v.is_array()) {
        for (const Json& e : v) out += (out.empty() ? "[" : ", ") + oneLine(e);
        return out.empty() ? "[]" : out + "]";
    }
    if (v.is_object()) {
        for (const auto& [key, e] : v.items()) out += (out.empty() ? "{" : ", ") + Json(key).dump() + ": " + oneLine(e);
        return out.empty() ? "{}" : out + "}";
    }
    return v.dump();
}

bool isListOfLists(const Json& v) {
    if (!v.is_array() || v.empty()) return false;
    for (const Json& e : v)
        if (!e.is_array()) return false;
    return true;
}

}  // namespace

Json jsonNumber(double v) {
    if (isWhole(v)) return static_cast<int64_t>(v);
    return v;
}

Json jsonNumber(float v) {
    if (isWhole(v)) return static_cast<int64_t>(v);
    // The double whose shortest text is the float's, so the document shows
    // the float's own digits.
    double shortest = v;
    readWholeNumber(shortestText(v), shortest);
    return shortest;
}

std::string writtenJson(const Json& document) {
    std::string out = "{";
    for (const auto& [key, value] : document.items()) {
        out += (out.size() == 1 ? "\n  " : ",\n  ") + Json(key).dump() + ": ";
        if (!isListOfLists(value)) {
            out += oneLine(value);
            continue;
        }
        for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ",\n    " : "[\n    ") + oneLine(value[i]);
        out += "\n  ]";
    }
    return out + "\n}\n";
}

std::string jsonText(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            if (len > 1 && i + len <= s.size() && isValidUtf8(s.substr(i, len))) {
                out.append(s.substr(i, len));
                i += len;
                continue;
            }
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out;
}

}  // namespace scopelab::render
