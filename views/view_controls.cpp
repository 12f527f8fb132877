/*
 * Packs a readout's characters and length into one atomic value, so a reader never pairs one
 * text's characters with another's length.
 */
#include "views/view_controls.h"

#include <cstring>

namespace scopelab {

void DialReadout::setStringValue(std::string_view text) {
    Text t{{}, 0};
    // Longer text is cut, not rejected: "-123.456" keeps its first seven characters, "-123.45".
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
