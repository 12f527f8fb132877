#pragma once
// Runs the rows of a command table over one block, command after command, each
// over the whole block (command-major), carrying the operands, the current
// result and the slider factor from sample to sample and command to command.
// Each command runs as one block operation whose every sample equals what the
// operator gives sample by sample.
//
// Thread safety: runs on the audio thread; touches only its arguments.

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/network_snapshot.h"

namespace scopelab {

struct FirWorkspace;

// The variables that live for one cycle; all start at 0.
struct CycleVariables {
    float bandGains[10] = {};   // elements 1..9: equaliser gains
    float volumes[6] = {};      // vol1, vol2, vol3 and their negatives
    float firstOperand = 0;
    float secondOperand = 0;
    float result = 0;
    float sliderFactor = 0;
    int32_t sweepPointCount = 0;
    bool sweepPointCountSet = false;  // a "tg" command ran in this cycle
};

// Copies of what the detecting "mul" rows read in one block (the two tones
// and the returning input), taken just before each of those rows runs, for
// the precise detector. Each array holds at least `samples` floats.
// `returning` is channel 0's input; `further` holds channels 1 and up, each
// taken just before its own in-phase row (engine/detector_rows.h).
struct DetectorTap {
    float* inPhase = nullptr;
    float* quadrature = nullptr;
    float* returning = nullptr;
    std::array<float*, DetectorRows::kMostChannels - 1> further{};
    bool inPhaseTaken = false;
    bool quadratureTaken = false;
};

// Everything a command reads besides the table: the buffers (numbers 0 to
// kLastBuffer, each at least `samples` long), the taps, the rate and scratch storage.
struct BlockBuffers {
    float* buffer[kBufferCount] = {};
    const float* taps = nullptr;
    float* discard = nullptr;       // `samples` floats: results of a dropped destination
    FirWorkspace* fir = nullptr;    // scratch of the FIR operators
    DetectorTap* tap = nullptr;     // null: nothing is copied for the precise detector
    int32_t samples = 0;
    int32_t smplrate = 0;
};

void runCommands(const NetworkSnapshot& network, EngineState& state, CycleVariables& vars,
                 const BlockBuffers& block);

}  // namespace scopelab
