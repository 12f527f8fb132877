#pragma once
// The values scopelab-render puts into its JSON documents (nlohmann-json,
// keys kept in the order written).

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace scopelab::render {

using Json = nlohmann::ordered_json;

// A finite number, written as std::to_chars writes the double (its shortest
// form: "48000", "0.5", "1e+10", "-0").
Json jsonNumber(double v);
// A finite float, written in the shortest form that reads back as the same
// float ("0.1").
Json jsonNumber(float v);

// A document (an object) as text: one member per line; a member that is a
// list of lists has one inner list per line; everything else on one line,
// with ", " and ": " between the parts, or "," alone inside members named in
// `compactKeys` (the views' traces). Strings may hold any bytes: quotes,
// backslashes, control bytes and DEL are escaped, well-formed UTF-8 goes
// through as it is and any other byte is written as \u00XX. Ends with a
// newline.
std::string writtenJson(const Json& document, std::initializer_list<std::string_view> compactKeys = {});

}  // namespace scopelab::render
