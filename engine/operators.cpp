/*
 * Computes script commands a whole block at a time. An operand comes from the command's source
 * buffer or, when that pointer is null, from the value carried in vars; samples go to c.out and
 * the last one to vars.result. Because vars is shared by successive commands, the order in which
 * they run affects the results. Filters keep their history in delay storage passed by the caller,
 * and runAve and runPhase write to the engine's readouts instead of c.out. Operators that read
 * element c.n - 1 need a block of at least one sample.
 */
#include "engine/operators.h"

#include <algorithm>
#include <cmath>

namespace scopelab {
namespace {

// Runs out[j] = f(a, b) over the block with each operand from its source or
// carried; one loop per case so that each one vectorises.
template <class F>
void elementwise(const CommandBlock& c, const CycleVariables& vars, F f) {
    // A null source selects the carried operand, which is then the same for the whole block:
    // adding a carried 2 to {1, 3} gives {3, 5}.
    const float* x = c.first;
    const float* y = c.second;
    float* out = c.out;
    const float a = vars.firstOperand;
    const float b = vars.secondOperand;
    if (x && y) {
        for (int32_t j = 0; j < c.n; ++j) out[j] = f(x[j], y[j]);
    } else if (x) {
        for (int32_t j = 0; j < c.n; ++j) out[j] = f(x[j], b);
    } else if (y) {
        for (int32_t j = 0; j < c.n; ++j) out[j] = f(a, y[j]);
    } else {
        std::fill(out, out + c.n, f(a, b));
    }
}

// The match is exact, so a p1 of 2.5 yields null and runAve then leaves all three readouts alone.
float* readoutFor(float p1, EngineState& state) {
    if (p1 == 1.0f) return &state.val1;
    if (p1 == 2.0f) return &state.val2;
    if (p1 == 3.0f) return &state.val3;
    return nullptr;
}

}  // namespace

float chooseSliderValue(float p1, const CycleVariables& vars, bool negatives) {
    if (p1 == 1.0f) return vars.volumes[0];
    if (p1 == 2.0f) return vars.volumes[1];
    if (p1 == 3.0f) return vars.volumes[2];
    if (negatives) {
        // These three are read from their own slots, not negated here. Without `negatives` they
        // fall through to the current slider factor.
        if (p1 == -1.0f) return vars.volumes[3];
        if (p1 == -2.0f) return vars.volumes[4];
        if (p1 == -3.0f) return vars.volumes[5];
    }
    return vars.sliderFactor;
}

bool runGain(const CommandBlock& c, CycleVariables& vars) {
    const float p1 = c.p1;
    elementwise(c, vars, [p1](float a, float) { return p1 * a; });
    vars.result = c.out[c.n - 1];
    return true;
}

bool runAdd(const CommandBlock& c, CycleVariables& vars) {
    elementwise(c, vars, [](float a, float b) { return a + b; });
    vars.result = c.out[c.n - 1];
    return true;
}

bool runMul(const CommandBlock& c, CycleVariables& vars) {
    elementwise(c, vars, [](float a, float b) { return a * b; });
    vars.result = c.out[c.n - 1];
    return true;
}

bool runVolume(const CommandBlock& c, CycleVariables& vars) {
    const float v = chooseSliderValue(c.p1, vars, true);
    // Stored for later commands: after a "volume" with p1 = 1, one with p1 = 0 matches no slider
    // and multiplies by vol1 again.
    vars.sliderFactor = v;
    elementwise(c, vars, [v](float a, float) { return a * v; });
    vars.result = c.out[c.n - 1];
    return true;
}

namespace {

// One biquad step: every step in double, each intermediate rounded to float;
// returns y and leaves w in `w`. z1, z2 are updated.
inline float iirStep(const IirCoefficientSet& k, float a, double& z1, double& z2, float& w) {
    // The feedback terms are added, so the coefficients must already carry their sign: w = a +
    // a1*z1 + a2*z2. Merging these steps into one expression would drop intermediate roundings and
    // could change the output.
    const float t = static_cast<float>(k.a1 * z1 + static_cast<double>(a));
    w = static_cast<float>(k.a2 * z2 + static_cast<double>(t));
    const float u = static_cast<float>(k.b0 * static_cast<double>(w));
    const float v = static_cast<float>(k.b1 * z1 + static_cast<double>(u));
    const float y = static_cast<float>(k.b2 * z2 + static_cast<double>(v));
    // The shift comes after y has used the old elements, and z2 must take z1 before w replaces it,
    // or both would hold w.
    z2 = z1;
    z1 = w;
    return y;
}

}  // namespace

bool runIir(const CommandBlock& c, const IirCoefficientSet& coefficients, double& state1, double& state2,
            CycleVariables& vars) {
    // Locals, so that the states and coefficients stay in registers.
    const IirCoefficientSet k = coefficients;
    double z1 = state1, z2 = state2;
    float a = vars.firstOperand;
    // Starting from the carried values means a block of no samples leaves result and first operand
    // unchanged.
    float y = vars.result;
    for (int32_t j = 0; j < c.n; ++j) {
        if (c.first) a = c.first[j];
        float w;
        y = iirStep(k, a, z1, z2, w);
        // Feeds w back when there is no first source: with a1 = 0.5, a2 = 0, cleared delays and a
        // = 1, w is 1, then 0.5 * 1 + 1 = 1.5.
        a = w;
        c.out[j] = y;
    }
    state1 = z1;
    state2 = z2;
    vars.firstOperand = a;
    vars.result = y;
    return true;
}

bool runIirPair(const CommandBlock& first, const CommandBlock& second, const IirCoefficientSet& coefficients,
                double& z1a, double& z2a, double& z1b, double& z2b, CycleVariables& vars) {
    const IirCoefficientSet k = coefficients;
    double p1 = z1a, p2 = z2a, q1 = z1b, q2 = z2b;
    float w = vars.firstOperand;
    float y = vars.result;
    // The first command's length drives both filters, so the two blocks must be equally long. Only
    // the second filter's w and y are kept, just as when runIir runs second and overwrites what
    // the first left in vars.
    for (int32_t j = 0; j < first.n; ++j) {
        float wa;
        first.out[j] = iirStep(k, first.first[j], p1, p2, wa);
        y = iirStep(k, second.first[j], q1, q2, w);  // may read what the first command just wrote
        second.out[j] = y;
    }
    z1a = p1;
    z2a = p2;
    z1b = q1;
    z2b = q2;
    vars.firstOperand = w;
    vars.result = y;
    return true;
}


bool runFir(const CommandBlock& c, const float* taps, float* delay, FirWorkspace& work, CycleVariables& vars) {
    firBlock(delay, taps, c.n, c.first, vars.firstOperand, c.p1, c.out, work);
    vars.result = c.out[c.n - 1];
    return true;
}

bool runAve(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    float* readout = readoutFor(c.p1, state);
    if (!readout) return false;
    const float n = static_cast<float>(c.n);
    // Accumulates onto the readout's present value and does not reset it. Four samples of 2 add
    // 0.5 each, raising it by their mean, 2.
    float sum = *readout;
    if (c.first) {
        for (int32_t j = 0; j < c.n; ++j) sum = sum + c.first[j] / n;
    } else {
        const float term = vars.firstOperand / n;
        // Added n times, not once as a whole, so the rounding matches that of a source buffer
        // holding the same constant.
        for (int32_t j = 0; j < c.n; ++j) sum = sum + term;
    }
    *readout = sum;
    return false;
}

bool runPhase(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    // Only the last sample's value survives the block.
    const float a = c.first ? c.first[c.n - 1] : vars.firstOperand;
    const float b = c.second ? c.second[c.n - 1] : vars.secondOperand;
    // Equal positive operands give atan2 = 0.7854 and so a readout of 90. c.out and vars.result
    // stay untouched.
    state.val3 = static_cast<float>(static_cast<double>(std::atan2(a, b)) * 114.59155902616465);
    return false;
}

}  // namespace scopelab
