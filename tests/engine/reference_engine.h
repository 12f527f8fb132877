#pragma once
// The oracle of the block engine: the command loop and every operator written
// out literally, one sample at a time, in the order of their definitions.

#include <cstdint>

#include "engine/command_loop.h"
#include "engine/engine_state.h"
#include "engine/network_snapshot.h"

namespace scopelab::testing {

// `buffers` are the eleven buffers 0..10 (n samples each), `taps` at least
// min(n, kFirDelayLength) taps.
void referenceRunCommands(const NetworkSnapshot& network, EngineState& state, CycleVariables& vars,
                          float* const* buffers, const float* taps, int32_t n, int32_t smplrate);

// One sample of the FIR as defined: shifts d[0..tapCount-1], sums, stores a.
float referenceFirSample(float* d, const float* h, int32_t tapCount, float a, float p1);

}  // namespace scopelab::testing
