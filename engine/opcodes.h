#pragma once
// The opcodes of the command table (column cmnd0).

#include <cstdint>

namespace scopelab {

enum Opcode : int32_t {
    kOpGain = 1,
    kOpAdd = 2,
    kOpVolume = 3,
    kOpSin = 4,
    kOpMul = 5,
    kOpIir1 = 6,
    kOpIir2 = 7,
    kOpFir1 = 8,
    kOpFir2 = 9,
    kOpPulse = 10,
    kOpChirp = 11,
    kOpAve = 12,
    kOpVfo = 13,
    kOpTg = 14,
    kOpCos = 15,
    kOpPhase = 16,
};

}  // namespace scopelab
