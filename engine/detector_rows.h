#pragma once
// Where a compiled network measures a response: the two tracking-generator
// tones, the two "mul" rows that multiply the returning input by them, and
// which tone is the in-phase one (the tone an output channel carries, or,
// when no output or both carry one, the tone of the first detecting row).
// The precise detector reads the samples these rows read. Every other
// returning buffer that a pair of "mul" rows multiplies by the same two tones
// is measured beside it, as a channel of its own (up to kMostChannels in
// all, in the order of their rows; the first is the one above).
//
// Thread safety: plain values, found on the GUI thread at compile time and
// published with the network.

#include <array>
#include <cstdint>

#include "script/tables.h"

namespace scopelab {

struct DetectorRows {
    bool found = false;
    // The rows that multiply the returning input by the in-phase and the
    // quadrature tone.
    int32_t inPhaseRow = -1, quadratureRow = -1;
    // Buffer numbers the rows read: the tones and the returning input.
    int32_t inPhaseTone = -1, quadratureTone = -1, returning = -1;
    // Generator channels (1 to 3) of the two "tg" rows.
    int32_t inPhaseChannel = 0, quadratureChannel = 0;
    // True when an output channel carries the in-phase tone.
    bool toneSent = false;
    // Equaliser FIR rows on the way from the tone to the output: each delays
    // it by half a block.
    int32_t sentFirRows = 0;
    // The outputs the in-phase tone reaches (through rows that pass one
    // source on): bit 0 Lch, bit 1 Rch.
    uint32_t sentOutputs = 0;

    // The channels measured: channel 0 is `returning`, read at the in-phase
    // row; each further one is read at its own in-phase row.
    static constexpr int32_t kMostChannels = 4;
    int32_t channels = 0;
    std::array<int32_t, kMostChannels> channelReturning{};
    std::array<int32_t, kMostChannels> channelRow{};
};

// The measuring shape of `table`, or found == false when it has none: two
// "tg" rows on different channels, and two "mul" rows, each multiplying one
// of the tones (as the tg row left it) by the same returning buffer.
DetectorRows findDetectorRows(const CommandTable& table);

}  // namespace scopelab
