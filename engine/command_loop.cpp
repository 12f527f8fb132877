#include "engine/command_loop.h"

namespace scopelab {
namespace {

inline bool isWorkBuffer(int32_t number) { return number >= 0 && number <= 10; }

}  // namespace

void runCommands(const NetworkSnapshot& network, EngineState& state, CycleVariables& vars,
                 const BlockBuffers& block) {
    (void)state;
    const CommandTable& t = network.commands;
    const int32_t rows = t.commtotal < kTableCapacity ? t.commtotal : kTableCapacity;
    const int32_t n = block.samples;
    for (int32_t k = 0; k < rows; ++k) {
        const float* first = isWorkBuffer(t.cmnd2[k]) ? block.buffer[t.cmnd2[k]] : nullptr;
        const float* second = isWorkBuffer(t.cmnd3[k]) ? block.buffer[t.cmnd3[k]] : nullptr;
        float* destination = isWorkBuffer(t.cmnd1[k]) ? block.buffer[t.cmnd1[k]] : nullptr;
        const int32_t opcode = t.cmnd0[k];
        for (int32_t j = 0; j < n; ++j) {
            if (first) vars.firstOperand = first[j];
            if (second) vars.secondOperand = second[j];
            switch (opcode) {
                default:
                    // No operator: the current result stays as it was.
                    break;
            }
            if (destination) destination[j] = vars.result;
        }
    }
}

}  // namespace scopelab
