#pragma once
// Locale-independent number formatting and parsing. The window toolkit sets the
// process locale from the environment, so printf-style "%f" could print a comma;
// these helpers always use the C conventions (a point as decimal separator).

#include <cstddef>
#include <string>
#include <string_view>

namespace scopelab {

// The text of printf's "%f" for v: fixed point, six decimals; "nan", "-nan",
// "inf", "-inf" for the special values. Writes at most 400 bytes to out and
// returns the length; never allocates (safe on the audio thread).
std::size_t formatFixed6(double v, char* out, std::size_t capacity);

// Convenience form that allocates.
std::string fixed6(double v);

// The shortest text that reads back as v ("48000", "0.1", "-30"; an exponent
// where that is shorter), as std::to_chars writes it.
std::string shortestText(double v);
std::string shortestText(float v);

}  // namespace scopelab
