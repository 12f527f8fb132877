#pragma once
// The operator each opcode runs: one entry per opcode, so the dispatch can be
// listed (a test checks it against the script's keyword table). An opcode
// without an entry computes nothing.
//
// Thread safety: constant data; the operators run on the audio thread (or on
// the thread that drives an offline cycle) and touch only their arguments.

#include <cstdint>
#include <span>

#include "engine/command_block.h"
#include "engine/command_loop.h"
#include "engine/engine_state.h"
#include "engine/network_snapshot.h"

namespace scopelab {

// What an operator may read and write besides its command.
struct OperatorContext {
    const NetworkSnapshot& network;
    EngineState& state;
    CycleVariables& vars;
    const BlockBuffers& block;
};

// Runs one command over the block; false when it produced no samples (no
// operator, "ave", "phase", a generator on no channel).
using OperatorRun = bool (*)(const CommandBlock& c, const OperatorContext& x);

struct OperatorEntry {
    int32_t opcode;
    OperatorRun run;
};

// Every opcode the engine runs, with its operator.
std::span<const OperatorEntry> operatorEntries();

// The operator of `opcode`, or null when no entry has it.
OperatorRun operatorFor(int32_t opcode);

}  // namespace scopelab
