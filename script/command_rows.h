#pragma once
// A row builder for command tables made directly (tests and benchmarks).

#include <cstdint>

#include "script/tables.h"

namespace scopelab {

// Appends one row to a command table (tests and benchmarks build tables
// directly); a full table is left as it is.
inline void appendCommand(CommandTable& t, int32_t opcode, int32_t destination, int32_t first, int32_t second,
                          float p1 = 0, float p2 = 0) {
    if (t.commtotal < 0 || t.commtotal >= kTableCapacity) return;
    const int32_t k = t.commtotal++;
    t.cmnd0[k] = opcode;
    t.cmnd1[k] = destination;
    t.cmnd2[k] = first;
    t.cmnd3[k] = second;
    t.cmnd4[k] = p1;
    t.cmnd5[k] = p2;
}

}  // namespace scopelab
