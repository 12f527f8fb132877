#pragma once
// The help texts of scopelab-render that list a pop-up's choices, made from
// the pop-up's table (base/popup_tables.h).

#include <cstdint>
#include <string>

#include "base/number_text.h"
#include "base/popup_tables.h"

namespace scopelab::render {

inline std::string valueText(int32_t v) { return std::to_string(v); }
inline std::string valueText(float v) { return shortestText(v); }

// "1 48000, 2 96000, 3 192000": each tag with its value.
template <class T>
std::string tagsWithValues(const PopupTable<T>& table) {
    std::string text;
    for (const PopupEntry<T>& e : table.entries()) {
        if (!text.empty()) text += ", ";
        text += std::to_string(e.tag) + " " + valueText(e.value);
    }
    return text;
}

// "48000, 96000 or 192000": the values as a sentence lists them.
template <class T>
std::string valuesInWords(const PopupTable<T>& table) {
    std::string text;
    const auto entries = table.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += i + 1 == entries.size() ? " or " : ", ";
        text += valueText(entries[i].value);
    }
    return text;
}

}  // namespace scopelab::render
