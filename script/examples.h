#pragma once
// The four built-in example scripts.

#include <string_view>

namespace scopelab {

constexpr int kExampleCount = 4;

// Example `number` (1 to 4); empty for any other number. Every line ends with
// a line feed.
std::string_view exampleScript(int number);

}  // namespace scopelab
