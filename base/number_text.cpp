/*
 * Converts between numbers and text with std::to_chars and std::from_chars, so the locale plays no
 * part. Fixed formatting builds the text in a stack buffer, then copies it out padded and cut to
 * the caller's capacity. Floating-point reading goes through readPrefix, which reports the value,
 * the characters used and whether the number was out of range. The readers above it differ in what
 * they accept around the number and in how they report failure.
 */
#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace scopelab {
namespace {

// ---- Formatting

std::size_t copyOut(const char* text, std::size_t n, int width, char* out, std::size_t capacity) {
    // Pads on the left: 4 characters in a width of 6 get two spaces. Comparing before subtracting
    // keeps the unsigned difference from wrapping when the text is already wider.
    const std::size_t pad = width > 0 && n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
    std::size_t written = 0;
    // Both loops stop at the capacity, so a long text loses its end. No terminating null is
    // written; callers must use the returned count.
    for (std::size_t i = 0; i < pad && written < capacity; ++i) out[written++] = ' ';
    for (std::size_t i = 0; i < n && written < capacity; ++i) out[written++] = text[i];
    return written;
}

// Expects a NaN or an infinity: a finite value would come out as "inf". The sign is taken from the
// sign bit because a NaN compares false with everything.
const char* specialText(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    return std::signbit(v) ? "-inf" : "inf";
}

// Without a precision, to_chars writes the fewest digits that read back as the same T. The type
// therefore matters: 0.1f gives "0.1", but widened to a double first it would give
// "0.10000000149011612".
template <class T>
std::string shortest(T v) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, v);
    if (result.ec != std::errc()) return {};
    return std::string(text, result.ptr);
}

// ---- Reading

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal number that std::from_chars found beyond the range is too
// large (rather than too small): the power of ten of its first significant
// digit, exponent included, is positive. Such numbers are beyond 1e37 or
// below 1e-37, so the sign alone tells them apart.
bool beyondRangeIsLarge(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    int64_t power = 0;
    bool significant = false;
    int64_t integerDigits = 0, leadingFractionZeros = 0;
    for (; i < number.size() && isDigit(number[i]); ++i) {
        if (number[i] != '0') significant = true;
        if (significant) ++integerDigits;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && isDigit(number[i]); ++i) {
            // Once a nonzero digit is found, further fraction digits cannot change the power of
            // the first one.
            if (significant) continue;
            if (number[i] != '0') {
                significant = true;
                // For 0.001 two zeros have been passed, so the power is -(2 + 1) = -3.
                power = -(leadingFractionZeros + 1);
            } else {
                ++leadingFractionZeros;
            }
        }
    }
    // For 123 the first digit stands for hundreds: three integer digits give a power of 2. Leading
    // zeros were not counted.
    if (integerDigits > 0) power = integerDigits - 1;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        // Stops growing once it reaches 10^9, so it stays below 10^10 and an exponent of any
        // length cannot overflow.
        int64_t exponent = 0;
        for (; i < number.size() && isDigit(number[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        // "1e400" gives 0 + 400, too large; "0.001e-400" gives -3 - 400, too small.
        power += negative ? -exponent : exponent;
    }
    return power > 0;
}

template <class T>
NumberPrefix<T> readPrefix(std::string_view text) {
    NumberPrefix<T> read;
    T value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument) return read;
    // Also right for a number out of range: from_chars still points past all the characters it
    // matched.
    read.length = static_cast<std::size_t>(result.ptr - text.data());
    read.value = value;
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here.
        const std::string_view number = text.substr(0, read.length);
        const bool negative = number.front() == '-';
        const bool large = beyondRangeIsLarge(number);
        read.range = large ? NumberRange::kTooLarge : NumberRange::kTooSmall;
        const T magnitude = large ? std::numeric_limits<T>::infinity() : T(0);
        // Negating keeps the sign even on zero, so "-1e-400" reads as -0.0.
        read.value = negative ? -magnitude : magnitude;
    }
    return read;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::size_t formatFixed(double v, int decimals, int width, char* out, std::size_t capacity) {
    // The limit of 60 decimals keeps the longest text within the buffer below: a sign, 309 digits,
    // a point and 60 decimals make 371 characters.
    if (capacity == 0 || decimals < 0 || decimals > 60) return 0;
    if (std::isnan(v) || std::isinf(v)) {
        const char* special = specialText(v);
        return copyOut(special, std::strlen(special), width, out, capacity);
    }
    // A double's integer part has at most 309 digits.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return 0;
    return copyOut(text, static_cast<std::size_t>(result.ptr - text), width, out, capacity);
}

std::string fixedText(double v, int decimals) {
    char text[400];
    // Decimals outside 0 to 60 make formatFixed return 0, which gives an empty string here.
    return std::string(text, formatFixed(v, decimals, 0, text, sizeof text));
}

std::string generalText(double v, int significant) {
    if (significant < 1) significant = 1;
    // 17 significant digits are enough to tell any two doubles apart, and with sign, point and
    // exponent they fit the buffer easily.
    if (significant > 17) significant = 17;
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::general, significant);
    if (result.ec != std::errc()) return {};
    return std::string(text, result.ptr);
}

std::string shortestText(double v) { return shortest(v); }
std::string shortestText(float v) { return shortest(v); }

NumberPrefix<double> readNumberPrefix(std::string_view text) { return readPrefix<double>(text); }
NumberPrefix<float> readFloatPrefix(std::string_view text) { return readPrefix<float>(text); }

// `value` is written only when the result is kFinite; otherwise the caller's value stays.
WholeNumber readWholeNumber(std::string_view text, double& value, bool plusSign) {
    if (plusSign && !text.empty() && text.front() == '+') text.remove_prefix(1);
    const NumberPrefix<double> read = readNumberPrefix(text);
    // The number must fill the text: "1.5x" matches 3 of 4 characters and is refused. Blanks on
    // either side are refused too, since from_chars skips none.
    if (read.length == 0 || read.length != text.size()) return WholeNumber::kNotANumber;
    // from_chars accepts the words "inf" and "nan" without a range error, hence the separate
    // isfinite test. A number too small for a double also ends here.
    if (read.range != NumberRange::kInRange || !std::isfinite(read.value)) return WholeNumber::kNotFinite;
    value = read.value;
    return WholeNumber::kFinite;
}

bool readWholeInteger(std::string_view text, int64_t& value) {
    int64_t read = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, read);
    // An integer beyond 64 bits sets ec and fails like malformed text, leaving `value` untouched.
    if (text.empty() || ec != std::errc() || p != end) return false;
    value = read;
    return true;
}

// Looser than readScriptNumber: the text goes to from_chars unscanned, so "inf" and "nan" are read
// as such.
float leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    // Read as a double, then rounded to a float.
    return static_cast<float>(readNumberPrefix(text.substr(i)).value);
}

float readScriptNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // from_chars takes no '+': the number is converted from after it.
    const std::size_t start = i < text.size() && text[i] == '+' ? i + 1 : i;
    // A minus stays in the converted span and a plus is left out. In "+-5" only the plus is
    // stepped over, no digit follows, and the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" are numbers while "." and
    // "-" give 0.
    if (digits == 0) return 0.0f;
    // The exponent counts only when at least one digit follows it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // Only the matched characters reach the converter, so hexadecimal forms,
    // "inf" and "nan" never do.
    return readFloatPrefix(text.substr(start, i - start)).value;
}

// The range tests must come before the cast, because casting a float outside the integer's range
// is undefined. -2147483648 is exact as a float and passes through to the cast.
int32_t truncateToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    if (!(v >= -2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace scopelab
