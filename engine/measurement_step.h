#pragma once
// The frequency-response measurement's share of each block: the reference
// taken when calibration is switched on, the point counter that decides when
// a point is drawn, each point's log magnitude and phase (calibrated or not),
// and the hand-off of the curve to the response view, the point capture and
// a waiting response export.
//
// Thread safety: runs on the audio thread inside the cycle; it reads the
// switches as engine/cycle_switches.h says and touches only its arguments.

#include <cstdint>

#include "engine/command_loop.h"
#include "engine/cycle_sinks.h"
#include "engine/cycle_switches.h"
#include "engine/engine_state.h"
#include "engine/network_snapshot.h"

namespace scopelab {

// When calibration was switched on, the current curve becomes the reference.
void takeCalibrationRequest(EngineState& engine, CycleSwitches& switches);

// Draws point `netn` of a curve of `n` points (clamped to 0..512).
void netdraw(EngineState& engine, CycleSwitches& switches, const CycleSinks& sinks, int32_t n);

// The measurement step of one block, after the command loop. `tap` holds
// what the detecting rows read in this block of `n` samples; `path` names
// the devices and the dropouts so far, `devices` the devices alone; `dropouts` were counted since the
// block before, and may lie up to `dropoutsBack` samples before this block;
// `knownLatency` is what the cards know of the path's latency.
void measurementStep(EngineState& engine, CycleSwitches& switches, const CycleSinks& sinks,
                     const CycleVariables& vars, const NetworkSnapshot& network, const DetectorTap& tap,
                     int32_t n, uint64_t path, uint64_t devices, uint32_t dropouts, int32_t dropoutsBack = 0,
                     const PathLatency& knownLatency = {});

}  // namespace scopelab
