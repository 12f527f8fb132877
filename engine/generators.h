#pragma once
// The signal generators "sin", "cos", "pulse", "vfo", "chirp" and "tg", each
// run over a whole block of one command. p2 chooses the generator channel by
// exact comparison with 1, 2 and 3; on any other channel a generator advances
// nothing and produces nothing (the command's destination then receives the
// previous command's last result).
//
// Each step adds the increment to the channel's phase in double, computes the
// output from the phase plus the channel shift rounded to float, and then takes
// the limit L off a phase above it. A phase that one such wrap does not bring
// into 0 to L (a negative or huge frequency) is wrapped fully, so it stays
// finite and keeps its precision.
//
// Each returns true when it produced the block's results into `c.out` (and
// left the last one in `vars.result`).
//
// Thread safety: run on the audio thread; touch only their arguments.

#include "engine/command_block.h"
#include "engine/command_loop.h"
#include "engine/engine_state.h"
#include "engine/sweep_port.h"

namespace scopelab {

// The generator channel of parameter p2: 1, 2 or 3, or 0 for any other value.
int32_t generatorChannel(float p2);

// "sin": sinf of the channel's phase, p1 hertz.
bool runSin(const CommandBlock& c, EngineState& state, CycleVariables& vars);
// "cos": sinf on channel 1, cosf on channels 2 and 3, each on its own phase.
bool runCos(const CommandBlock& c, EngineState& state, CycleVariables& vars);
// "pulse": 100 * sinf clipped to -1..1, channels 2 and 3 shifted by +-1/4 turn.
bool runPulse(const CommandBlock& c, EngineState& state, CycleVariables& vars);
// "vfo": the slider chosen by p1 sets the increment (v * pi per sample); the
// slider factor is set before the channel test.
bool runVfo(const CommandBlock& c, EngineState& state, CycleVariables& vars);
// "chirp": a linear staircase from 10 Hz in steps of 10 Hz, one step per
// clearing of the channel's step flag.
bool runChirp(const CommandBlock& c, EngineState& state, CycleVariables& vars);
// "tg": a logarithmic staircase of p1 steps from 10 Hz to half the rate; on
// channel 1 it counts the steps in netn, restarting the sweep at 10 Hz with
// netn 0 when a step would take netn past the last response point.
bool runTg(const CommandBlock& c, EngineState& state, CycleVariables& vars);

// "expsweep": the exponential sweep from `port`, which captures the first
// source (the returning buffer) in step with it; without a port, silence.
// p1 (the length asked for) was used when the port was made.
bool runExpSweep(const CommandBlock& c, SweepPort* port, CycleVariables& vars);

// The sweep point count a "tg" with p1 steps hands on: p1 truncated, within 0
// to kResponsePoints (NaN gives 0).
int32_t sweepPointCount(float p1);

// Brings a phase into 0 to L (both finite stay finite; not finite stays so).
double wrapPhaseFully(double phase, double limit);

}  // namespace scopelab
