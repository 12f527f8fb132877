#pragma once
// What a compile hands to the running block cycle: the command table, the IIR
// coefficient set, the measurement switch and interval, and the rows the
// precise detector reads. It is published
// whole (base/snapshot_exchange.h), so a block never runs a half-built table.

#include <cstdint>
#include <memory>

#include "engine/detector_rows.h"
#include "engine/sweep_port.h"
#include "script/tables.h"

namespace scopelab {

struct NetworkSnapshot {
    CommandTable commands;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    int32_t spesw = 0;
    int32_t inten = 0;
    // Where the network measures a response, for the precise detector.
    DetectorRows detector;
    // Counts the compiles: a point whose dwell saw another network is flagged.
    uint64_t generation = 0;
    // The exponential sweep an "expsweep" row sends and captures, or null (the
    // row then sends silence). The audio thread only calls through it; the
    // last reference goes with a snapshot slot the GUI thread overwrites.
    std::shared_ptr<SweepPort> sweep;
};

}  // namespace scopelab
