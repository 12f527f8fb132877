#pragma once
// Compares two JSON documents as parsed values: the same keys (in any order)
// with the same values. Numbers are equal when both are whole numbers and
// equal, or else when they are equal as 32-bit floats.

#include <string>

namespace scopelab::golden {

// Empty when the documents match; otherwise the JSON pointer of the first
// difference found and the two values there (or why a document does not parse).
std::string jsonDifference(const std::string& expected, const std::string& actual);

}  // namespace scopelab::golden
