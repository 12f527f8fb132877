#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace scopelab {

std::size_t formatFixed6(double v, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    if (std::isnan(v) || std::isinf(v)) {
        const char* text = std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan")
                                          : (std::signbit(v) ? "-inf" : "inf");
        std::size_t n = std::strlen(text);
        if (n > capacity) n = capacity;
        std::memcpy(out, text, n);
        return n;
    }
    auto result = std::to_chars(out, out + capacity, v, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return 0;
    return static_cast<std::size_t>(result.ptr - out);
}

std::string fixed6(double v) {
    char text[400];
    std::size_t n = formatFixed6(v, text, sizeof text);
    return std::string(text, n);
}

namespace {

template <class T>
std::string shortest(T v) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, v);
    if (result.ec != std::errc()) return {};
    return std::string(text, result.ptr);
}

}  // namespace

std::string shortestText(double v) { return shortest(v); }
std::string shortestText(float v) { return shortest(v); }

}  // namespace scopelab
