#pragma once
// Locale-independent number text: formatting and reading. The window toolkit
// sets the process locale from the environment, so printf-style "%f" could
// print a comma and strtod could stop at a point; these always use the C
// conventions (a point as decimal separator). Every reader goes through one
// conversion (std::from_chars) and one rule for numbers beyond the range.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scopelab {

// ---- Formatting

// The text of printf's "%*.*f" (width, decimals) in the C locale: fixed point,
// right-aligned with spaces to at least `width` characters; "nan", "-nan",
// "inf", "-inf" for the special values. Writes at most `capacity` bytes to
// out (the text is cut there; 0 for more than 60 decimals) and returns the
// length; never allocates (safe on the audio thread).
std::size_t formatFixed(double v, int decimals, int width, char* out, std::size_t capacity);

// The same as a string (allocates).
std::string fixedText(double v, int decimals);

// Six decimals, as "%f": the readouts, the waveform export, the FRD file.
inline std::size_t formatFixed6(double v, char* out, std::size_t capacity) {
    return formatFixed(v, 6, 0, out, capacity);
}
inline std::string fixed6(double v) { return fixedText(v, 6); }

// The text of printf's "%.*g" in the C locale (`significant` digits, at most 17).
std::string generalText(double v, int significant = 6);

// The shortest text that reads back as v ("48000", "0.1", "-30"; an exponent
// where that is shorter), as std::to_chars writes it.
std::string shortestText(double v);
std::string shortestText(float v);

// ---- Reading

// How a number beyond the range of its type was read.
enum class NumberRange { kInRange, kTooLarge, kTooSmall };

template <class T>
struct NumberPrefix {
    T value = 0;             // 0 when nothing was read; ±inf too large, ±0 too small
    std::size_t length = 0;  // characters read; 0 when `text` does not begin with a number
    NumberRange range = NumberRange::kInRange;
};

// The number at the very start of `text` in std::from_chars' syntax: an
// optional '-', digits with an optional point and exponent, or "inf",
// "infinity", "nan"; no blanks, no '+', no hexadecimal. The rest is not read.
NumberPrefix<double> readNumberPrefix(std::string_view text);
NumberPrefix<float> readFloatPrefix(std::string_view text);

// `text` as a whole is one number (with `plusSign`, after an optional '+').
enum class WholeNumber { kFinite, kNotFinite, kNotANumber };
// kNotFinite: "inf", "nan" or a number beyond the range of a double (either
// way); `value` is set for kFinite only.
WholeNumber readWholeNumber(std::string_view text, double& value, bool plusSign = false);

// `text` as a whole is a decimal integer (an optional '-', then digits) that
// fits a 64-bit integer; `value` is set only then.
bool readWholeInteger(std::string_view text, int64_t& value);

// A field's number: the number at the start of `text` after blanks (space,
// tab, line feed) and an optional '+', as a float; 0 when the text does not
// begin with a number. Beyond the float range: infinities and zeros.
float leadingNumber(std::string_view text);

// A script argument's number: white space is skipped, then an optional sign,
// digits with an optional "." and an optional exponent are read (the exponent
// only when a digit follows it); whatever follows is ignored, and hexadecimal
// forms, "inf" and "nan" are not numbers. A text that does not begin with a
// number reads as 0. Read straight to a 32-bit float (rounded once); too
// large reads as an infinity of its sign, too small as a zero of its sign.
float readScriptNumber(std::string_view text);

// Truncates toward zero into the 32-bit integer range: values beyond it
// saturate to the nearest end, NaN gives 0.
int32_t truncateToInt32(float v);

}  // namespace scopelab
