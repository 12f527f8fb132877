#pragma once
// Keeps the engine's persistent state finite. A NaN or infinity that reaches a
// filter memory, a delay line, a phase or a sweep frequency would otherwise
// stay there for the life of the program and silence every later script; at
// the end of each block such a value is reset to 0 (the block itself keeps
// what the arithmetic gave).
//
// Thread safety: runs on the audio thread, on the state it owns.

#include "engine/engine_state.h"

namespace scopelab {

// Resets every value of the IIR states (each filter's pair as one), the FIR
// delay lines (sample by sample), the phases and the sweep frequencies that is
// not finite. Returns true when anything was reset. A block of n samples
// writes only the first min(n, kFirDelayLength) samples of a delay line, and
// every earlier block was checked when it ended, so only those are scanned.
bool resetNonFiniteState(EngineState& state, int32_t n);

}  // namespace scopelab
