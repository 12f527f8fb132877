#pragma once
// The compiled tables as JSON, for scopelab-render --tables:
// {"commtotal", "rows": all 100 rows as [cmnd0, .., cmnd5], "bufftotal",
//  "names": the buffer names in use, "errtext", "spesw", "inten", "a1", "a2",
//  "b0", "b1", "b2"}.
// Numbers are written in their shortest exact form; a parameter that is not
// finite is written as the string "inf", "-inf" or "nan". A byte of a name
// that is not UTF-8 is written as the character of its number (U+0080..U+00FF).

#include <string>

namespace scopelab {
class Oscilloscope;
}

namespace scopelab::render {

std::string tablesJson(const Oscilloscope& controller);

}  // namespace scopelab::render
