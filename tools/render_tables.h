#pragma once
// The compiled tables as JSON, for scopelab-render --tables:
// {"bufftotal", "buffers": [{"bufd0", "bufd1"}...] (entries in use),
//  "commtotal", "commands": [{"cmnd0".."cmnd5"}...] (rows in force),
//  "spesw", "inten", "a1", "a2", "b0", "b1", "b2", "errtext"}.
// Numbers are written in their shortest exact form; a parameter that is not
// finite is written as the string "inf", "-inf" or "nan". Bytes of a name that
// are not UTF-8 are written as \u00XX escapes.

#include <string>

namespace scopelab {
class Oscilloscope;
}

namespace scopelab::render {

std::string tablesJson(const Oscilloscope& controller);

}  // namespace scopelab::render
