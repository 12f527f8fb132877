#pragma once
// Numbers in script arguments, and their safe conversion to integers.

#include <cstdint>
#include <string_view>

namespace scopelab {

// Reads the number at the start of `text` as a 32-bit float: leading white
// space is skipped, then an optional sign, digits with an optional "." and an
// optional exponent are read; whatever follows is ignored. A text that does
// not begin with a number reads as 0. A number too large for a float reads as
// an infinity of its sign, one too small as zero. Independent of the locale.
float readScriptNumber(std::string_view text);

// Truncates toward zero into the 32-bit integer range: values beyond it
// saturate to the nearest end, NaN gives 0.
int32_t truncateToInt32(float v);

}  // namespace scopelab
