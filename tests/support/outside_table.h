#pragma once
// Bad values for tests, taken from a pop-up's table rather than written out:
// a tag and a value the table does not hold, whatever rows it gains.

#include <algorithm>
#include <cstdint>

#include "base/popup_tables.h"

namespace scopelab::testing {

// One past the highest tag: no row has it.
template <class T>
constexpr int32_t tagOutside(const PopupTable<T>& table) {
    return table.highestTag() + 1;
}

// Twice the largest value (a sample rate or a block length of the kind the
// table holds, but not one of them).
constexpr int32_t valueOutside(const PopupTable<int32_t>& table) {
    int32_t largest = 0;
    for (const PopupEntry<int32_t>& e : table.entries()) largest = std::max(largest, e.value);
    return 2 * largest;
}

}  // namespace scopelab::testing
