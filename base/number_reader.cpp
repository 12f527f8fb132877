/*
 * Reads the leading decimal number of a script text and narrows floats to integers. The reader
 * scans the accepted characters itself, then hands that span to strtof under the "C" locale, where
 * the decimal point is a dot.
 */
#include "base/number_reader.h"

#include <cerrno>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <string>

namespace scopelab {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Made on the first call and kept for the life of the program; initialization of a function's
// static is thread-safe.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

float readScriptNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    // The exponent counts only when at least one digit follows it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            // The exponent is taken only here: "2e3x" reads as 2000, while "2e+" leaves i before
            // the "e" and reads as 2.
            i = j;
        }
    }
    // Only the matched characters reach the converter, so hexadecimal forms,
    // "inf" and "nan" never do.
    const std::string number(text.substr(start, i - start));
    const locale_t c = cLocale();
    if (c == static_cast<locale_t>(0)) return std::strtof(number.c_str(), nullptr);
    return strtof_l(number.c_str(), nullptr, c);
}

int32_t truncateToInt32(float v) {
    if (std::isnan(v)) return 0;
    // 2147483648 is 2^31. INT32_MAX has no exact float, so the test is against the first float
    // beyond it.
    if (!(v < 2147483648.0f)) return INT32_MAX;
    if (!(v >= -2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace scopelab
