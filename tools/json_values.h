#pragma once
// The values scopelab-render puts into its JSON documents (nlohmann-json,
// keys kept in the order written).

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace scopelab::render {

using Json = nlohmann::ordered_json;

// A finite number: a whole number as an integer, any other as the double
// it is (written in its shortest exact form).
Json jsonNumber(double v);
// A finite float: a whole number as an integer, any other in the shortest
// decimal form that reads back as the same float.
Json jsonNumber(float v);

// The text as a JSON string's content: well-formed UTF-8 sequences as they
// are, any other byte as the character of the same number (U+0080..U+00FF).
std::string jsonText(std::string_view s);

// A document (an object) as text: one member per line; a member that is a
// list of lists has one inner list per line; everything else on one line,
// with ", " and ": " between the parts. Ends with a newline.
std::string writtenJson(const Json& document);

}  // namespace scopelab::render
