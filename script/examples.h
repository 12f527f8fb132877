#pragma once
// The built-in example scripts: one list with each example's number, the
// name of its action ("example1", ...), its button title and what it does.

#include <iterator>
#include <string_view>

namespace scopelab {

struct ExampleInfo {
    int number;              // 1 to kExampleCount, in list order
    std::string_view action; // the controller's action and the tool's control name
    std::string_view title;  // the window's button
    std::string_view about;  // what the script does, for the button's tooltip
};

inline constexpr ExampleInfo kExamples[] = {
    {1, "example1", "Response", "frequency-response measurement"},
    {2, "example2", "Crossfeed", "headphone crossfeed"},
    {3, "example3", "Equaliser", "graphic equaliser"},
    {4, "example4", "Three tones", "three tones"},
};

constexpr int kExampleCount = static_cast<int>(std::size(kExamples));

// Example `number` (1 to kExampleCount); empty for any other number. Every
// line ends with a line feed.
std::string_view exampleScript(int number);

}  // namespace scopelab
