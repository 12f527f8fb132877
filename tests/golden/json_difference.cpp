/*
 * Parses two JSON texts and walks both trees in step, depth first, until the first mismatch. The
 * recursive walk carries the path from the root along, and an empty string means equal at every
 * level, so a nested difference is handed up unchanged. Both texts must parse before the walk
 * starts.
 */
#include "tests/golden/json_difference.h"

#include <nlohmann/json.hpp>

namespace scopelab::golden {
namespace {

using nlohmann::json;

std::string shown(const json& v) {
    std::string text = v.dump();
    if (text.size() > 120) text = text.substr(0, 117) + "...";
    return text;
}

// Whole numbers are compared exactly; as soon as one side is a fraction, both are rounded to
// float, so 1 equals 1.0 and tiny double noise is ignored.
bool sameNumber(const json& a, const json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return a.get<int64_t>() == b.get<int64_t>();
    return static_cast<float>(a.get<double>()) == static_cast<float>(b.get<double>());
}

std::string differ(const std::string& at, const std::string& what, const json& e, const json& a) {
    return (at.empty() ? "/" : at) + ": " + what + ": golden " + shown(e) + ", now " + shown(a);
}

std::string compare(const json& e, const json& a, const std::string& at) {
    // Must come before the type check, because the library gives 1, -1 and 1.0 three different
    // types.
    if (e.is_number() && a.is_number()) return sameNumber(e, a) ? "" : differ(at, "numbers differ", e, a);
    if (e.type() != a.type()) return differ(at, "types differ", e, a);
    if (e.is_object()) {
        for (const auto& [key, value] : e.items()) {
            if (!a.contains(key)) return at + "/" + key + ": missing now (golden " + shown(value) + ")";
            if (std::string d = compare(value, a.at(key), at + "/" + key); !d.empty()) return d;
        }
        // Shared keys have been compared by now, so only keys missing from the golden side remain
        // to be found.
        for (const auto& [key, value] : a.items()) {
            if (!e.contains(key)) return at + "/" + key + ": not in the golden file (now " + shown(value) + ")";
        }
        return "";
    }
    if (e.is_array()) {
        if (e.size() != a.size()) {
            return (at.empty() ? "/" : at) + ": " + std::to_string(e.size()) + " elements in the golden file, " +
                   std::to_string(a.size()) + " now";
        }
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (std::string d = compare(e[i], a[i], at + "/" + std::to_string(i)); !d.empty()) return d;
        }
        return "";
    }
    return e == a ? "" : differ(at, "values differ", e, a);
}

}  // namespace

std::string jsonDifference(const std::string& expected, const std::string& actual) {
    const json e = json::parse(expected, nullptr, false);
    if (e.is_discarded()) return "the golden file does not parse as JSON";
    json a;
    try {
        // Parsed with exceptions, unlike the golden text, so that the message can tell where the
        // output breaks.
        a = json::parse(actual);
    } catch (const json::parse_error& error) {
        return std::string("the output does not parse as JSON: ") + error.what();
    }
    return compare(e, a, "");
}

}  // namespace scopelab::golden
