#include "engine/command_loop.h"

#include <algorithm>
#include <cstring>

#include "engine/operator_dispatch.h"
#include "engine/operators.h"

namespace scopelab {
namespace {

inline bool isWorkBuffer(int32_t number) { return number >= 0 && number <= kLastBuffer; }

// Runs the operator of `opcode`; false when it produced no samples (no
// operator, "ave", "phase", a generator on no channel).
bool runOperator(int32_t opcode, const CommandBlock& c, const OperatorContext& context) {
    const OperatorRun run = operatorFor(opcode);
    return run != nullptr && run(c, context);
}

// Copies what row `k` reads when it is one of the detecting rows.
void tapDetectorRow(const NetworkSnapshot& network, int32_t k, const BlockBuffers& block) {
    DetectorTap& tap = *block.tap;
    const DetectorRows& rows = network.detector;
    const auto bytes = sizeof(float) * static_cast<size_t>(block.samples);
    if (k == rows.inPhaseRow) {
        std::memcpy(tap.inPhase, block.buffer[rows.inPhaseTone], bytes);
        std::memcpy(tap.returning, block.buffer[rows.returning], bytes);
        tap.inPhaseTaken = true;
    }
    if (k == rows.quadratureRow) {
        std::memcpy(tap.quadrature, block.buffer[rows.quadratureTone], bytes);
        tap.quadratureTaken = true;
    }
    for (int32_t c = 1; c < rows.channels; ++c) {
        if (k == rows.channelRow[static_cast<size_t>(c)]) {
            std::memcpy(tap.further[static_cast<size_t>(c - 1)],
                        block.buffer[rows.channelReturning[static_cast<size_t>(c)]], bytes);
        }
    }
}

}  // namespace

void runCommands(const NetworkSnapshot& network, EngineState& state, CycleVariables& vars,
                 const BlockBuffers& block) {
    state.blocks.requireInsideOrIdle("the engine state is touched only by the thread driving the cycle");
    const CommandTable& t = network.commands;
    const int32_t rows = std::min(t.commtotal, kTableCapacity);
    const int32_t n = block.samples;
    if (n <= 0) return;
    const bool tapping = block.tap != nullptr && network.detector.found;
    for (int32_t k = 0; k < rows; ++k) {
        if (tapping) tapDetectorRow(network, k, block);
        CommandBlock c;
        c.first = isWorkBuffer(t.cmnd2[k]) ? block.buffer[t.cmnd2[k]] : nullptr;
        c.second = isWorkBuffer(t.cmnd3[k]) ? block.buffer[t.cmnd3[k]] : nullptr;
        float* destination = isWorkBuffer(t.cmnd1[k]) ? block.buffer[t.cmnd1[k]] : nullptr;
        c.out = destination ? destination : block.discard;
        c.p1 = t.cmnd4[k];
        c.p2 = t.cmnd5[k];
        c.n = n;
        c.smplrate = block.smplrate;
        const int32_t opcode = t.cmnd0[k];

        // The operands the last sample reads, taken before the command may
        // overwrite its own source.
        const float lastFirst = c.first ? c.first[n - 1] : vars.firstOperand;
        const float lastSecond = c.second ? c.second[n - 1] : vars.secondOperand;

        // An "iir1" and an "iir2" command in a row, each with a source buffer
        // and no second source, run together: the same samples, in less time.
        if ((opcode == kOpIir1 || opcode == kOpIir2) && c.first && !c.second && k + 1 < rows) {
            const int32_t next = t.cmnd0[k + 1];
            if (next == (opcode == kOpIir1 ? kOpIir2 : kOpIir1) && isWorkBuffer(t.cmnd2[k + 1]) &&
                !isWorkBuffer(t.cmnd3[k + 1])) {
                CommandBlock d = c;
                d.first = block.buffer[t.cmnd2[k + 1]];
                d.second = nullptr;
                d.out = isWorkBuffer(t.cmnd1[k + 1]) ? block.buffer[t.cmnd1[k + 1]] : block.discard;
                d.p1 = t.cmnd4[k + 1];
                d.p2 = t.cmnd5[k + 1];
                const IirCoefficientSet iir{network.a1, network.a2, network.b0, network.b1, network.b2};
                if (opcode == kOpIir1) {
                    runIirPair(c, d, iir, state.z11, state.z12, state.z21, state.z22, vars);
                } else {
                    runIirPair(c, d, iir, state.z21, state.z22, state.z11, state.z12, vars);
                }
                ++k;
                continue;
            }
        }

        const bool produced = runOperator(opcode, c, OperatorContext{network, state, vars, block});

        // An IIR command leaves its w in the first operand.
        if (opcode != kOpIir1 && opcode != kOpIir2) vars.firstOperand = lastFirst;
        vars.secondOperand = lastSecond;
        if (!produced && destination) std::fill(destination, destination + n, vars.result);
    }
}

}  // namespace scopelab
