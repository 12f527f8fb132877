#pragma once
// What a compile hands to the running block cycle: the command table, the IIR
// coefficient set and the measurement switch and interval. It is published
// whole (base/snapshot_exchange.h), so a block never runs a half-built table.

#include <cstdint>

#include "script/tables.h"

namespace scopelab {

struct NetworkSnapshot {
    CommandTable commands;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    int32_t spesw = 0;
    int32_t inten = 0;
};

}  // namespace scopelab
