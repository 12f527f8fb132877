#include "views/view_controls.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace scopelab {

std::size_t formatOneDecimal(float v, char* out, std::size_t capacity) {
    char text[64];
    std::size_t n = 0;
    const double d = v;
    if (std::isnan(d) || std::isinf(d)) {
        const char* special = std::isnan(d) ? (std::signbit(d) ? "-nan" : "nan") : (std::signbit(d) ? "-inf" : "inf");
        n = std::strlen(special);
        std::memcpy(text, special, n);
    } else {
        // Fixed notation of a float needs at most 39 integer digits.
        auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 1);
        if (result.ec != std::errc()) return 0;
        n = static_cast<std::size_t>(result.ptr - text);
    }
    const std::size_t pad = n < 2 ? 2 - n : 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < pad && written < capacity; ++i) out[written++] = ' ';
    for (std::size_t i = 0; i < n && written < capacity; ++i) out[written++] = text[i];
    return written;
}

float leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; tell overflow from underflow
        // by the exponent's sign.
        std::string_view number(text.data() + i, static_cast<std::size_t>(result.ptr - (text.data() + i)));
        const bool negative = !number.empty() && number[0] == '-';
        const auto e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        if (tiny) return negative ? -0.0f : 0.0f;
        return negative ? -INFINITY : INFINITY;
    }
    if (result.ec != std::errc()) return 0.0f;
    return static_cast<float>(value);
}

void DialReadout::setStringValue(std::string_view text) {
    Text t{{}, 0};
    const std::size_t n = text.size() < kCapacity ? text.size() : kCapacity;
    std::memcpy(t.chars.data(), text.data(), n);
    t.length = static_cast<uint8_t>(n);
    text_.store(t, std::memory_order_relaxed);
}

std::string DialReadout::stringValue() const {
    const Text t = text_.load(std::memory_order_relaxed);
    return std::string(t.chars.data(), t.length);
}

float DialReadout::floatValue() const {
    const Text t = text_.load(std::memory_order_relaxed);
    return leadingNumber(std::string_view(t.chars.data(), t.length));
}

}  // namespace scopelab
