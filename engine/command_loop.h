#pragma once
// Runs the rows of a command table over one block, command after command, each
// over the whole block (command-major), carrying the operands, the current
// result and the slider factor from sample to sample and command to command.
//
// Thread safety: runs on the audio thread; touches only its arguments.

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/network_snapshot.h"

namespace scopelab {

// The variables that live for one cycle.
struct CycleVariables {
    float bandGains[10] = {};   // elements 1..9: equaliser gains
    float volumes[6] = {};      // vol1, vol2, vol3 and their negatives
    float firstOperand = 0;
    float secondOperand = 0;
    float result = 0;
    float sliderFactor = 0;
    int32_t sweepPointCount = 0;
    bool sweepPointCountSet = false;  // a "tg" command ran in this cycle
};

// Everything a command reads besides the table: the eleven buffers (numbers 0
// to 10, each at least `samples` long), the taps and the rate.
struct BlockBuffers {
    float* buffer[11] = {};
    const float* taps = nullptr;
    int32_t samples = 0;
    int32_t smplrate = 0;
};

void runCommands(const NetworkSnapshot& network, EngineState& state, CycleVariables& vars,
                 const BlockBuffers& block);

}  // namespace scopelab
