#pragma once
// The arithmetic and filter operators, each run over a whole block of one
// command. Every output is what the operator gives sample by sample, in float
// with the double steps where the filter takes them, in the same order; the
// operands a and b are read from the sources for every sample, or are the
// carried operands when a source names no buffer.
//
// Each returns true when it produced the block's results into `c.out` (and
// left the last one in `vars.result`), false when it produces no sample of its
// own ("ave", "phase").
//
// Thread safety: run on the audio thread; touch only their arguments.

#include "engine/command_block.h"
#include "engine/command_loop.h"
#include "engine/engine_state.h"
#include "engine/fir_operator.h"

namespace scopelab {

// The slider value that a "volume" command with parameter p1 chooses: 1 to 3
// give vol1 to vol3, -1 to -3 their negatives (only with `negatives`); any
// other p1 keeps the current slider factor.
float chooseSliderValue(float p1, const CycleVariables& vars, bool negatives);

// "gain": p1 * a.
bool runGain(const CommandBlock& c, CycleVariables& vars);
// "add": a + b.
bool runAdd(const CommandBlock& c, CycleVariables& vars);
// "mul": a * b.
bool runMul(const CommandBlock& c, CycleVariables& vars);
// "volume": a * v with v the slider value chosen by p1, which becomes the
// slider factor.
bool runVolume(const CommandBlock& c, CycleVariables& vars);

// The IIR coefficient set shared by "iir1" and "iir2".
struct IirCoefficientSet {
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
};

// "iir1"/"iir2": a direct-form-II biquad on the delay elements z1 (newer) and
// z2, each step in double and rounded to float. The first operand holds w
// afterwards, so without a first source the next sample's input is the last w.
bool runIir(const CommandBlock& c, const IirCoefficientSet& k, double& z1, double& z2, CycleVariables& vars);

// An "iir1" command followed by an "iir2" command (or the other way round),
// run together sample by sample: each filter's steps are those of runIir, and
// the second command's sample j follows the first's, as if the two ran one
// after the other, but the two chains of dependent steps overlap in time.
// Both commands need a first source and no second source, so no operand
// passes between them; `z1a`, `z2a` belong to the first command's filter.
bool runIirPair(const CommandBlock& first, const CommandBlock& second, const IirCoefficientSet& k, double& z1a,
                double& z2a, double& z1b, double& z2b, CycleVariables& vars);

// "fir1"/"fir2": p1 * (h[0]*a + acc) over the n taps of the cycle.
bool runFir(const CommandBlock& c, const float* taps, float* delay, FirWorkspace& work, CycleVariables& vars);

// "ave": adds a / n to val1, val2 or val3 (p1 = 1, 2, 3) for every sample.
bool runAve(const CommandBlock& c, EngineState& state, CycleVariables& vars);

// "phase": val3 = atan2f(a, b) * 114.59155902616465 (double, rounded to float),
// written for every sample, so the last sample's value stays.
bool runPhase(const CommandBlock& c, EngineState& state, CycleVariables& vars);

}  // namespace scopelab
