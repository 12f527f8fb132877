#pragma once
// The transfer function between two inputs measured in the same sweeps:
// each point of the measured input over the same point of the reference
// input (the complex quotient, as dB and degrees). Both inputs return the
// same tone through the same cards in the same dwell, so the path's delay
// and latency, whatever a sound server made of them in this run, cancel:
// cable one input straight from the output and measure the device on the
// other, and the quotient is the device's alone.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread (these allocate).

#include "measure/precise_response.h"

namespace scopelab {

// `measured` over `reference`, point by point (by the sweep's point index).
// A point precise in both is a row, its standard uncertainty the root sum of
// squares of the two; a point flagged in either is flagged with the flags of
// both; a point that one of them lacks is left out. The rest (plan, window,
// delays, calibration) is `measured`'s; `betweenInputs` is set.
PreciseResponse inputTransfer(const PreciseResponse& measured, const PreciseResponse& reference);

}  // namespace scopelab
