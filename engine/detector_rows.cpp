#include "engine/detector_rows.h"

#include <algorithm>
#include <iterator>

#include "engine/generators.h"

namespace scopelab {
namespace {

bool isBuffer(int32_t number) { return number >= 0 && number <= kLastBuffer; }

// Opcodes that pass one source on (a gain, a filter): a tone they read still
// reaches the output they write.
bool passesOneSource(int32_t opcode) {
    return opcode == kOpGain || opcode == kOpVolume || opcode == kOpFir1 || opcode == kOpFir2 ||
           opcode == kOpIir1 || opcode == kOpIir2;
}

// The "tg" row whose output buffer `number` holds when row `k` runs, or -1.
int32_t toneRowBefore(const CommandTable& t, int32_t k, int32_t number) {
    if (!isBuffer(number)) return -1;
    for (int32_t i = k - 1; i >= 0; --i) {
        if (t.cmnd1[i] != number) continue;
        if (t.cmnd0[i] == kOpTg && generatorChannel(t.cmnd5[i]) != 0) return i;
        return -1;
    }
    return -1;
}

// True when a row from `from` (itself included) writes buffer `number` before row `to`.
bool writtenBetween(const CommandTable& t, int32_t from, int32_t to, int32_t number) {
    for (int32_t i = from; i < to; ++i) {
        if (t.cmnd1[i] == number) return true;
    }
    return false;
}

bool isFir(int32_t opcode) { return opcode == kOpFir1 || opcode == kOpFir2; }

// True when the tone written by row `toneRow` reaches Lch or Rch through
// rows that pass one source on; `firRows` counts the FIR rows on that way.
bool reachesOutput(const CommandTable& t, int32_t rows, int32_t toneRow, int32_t& firRows) {
    firRows = 0;
    const int32_t toneBuffer = t.cmnd1[toneRow];
    if (toneBuffer == kLch || toneBuffer == kRch) return true;
    // For each buffer: whether it carries the tone, through how many FIR rows.
    int32_t carries[kLastBuffer + 1];
    std::fill(std::begin(carries), std::end(carries), -1);
    carries[toneBuffer] = 0;
    for (int32_t i = toneRow + 1; i < rows; ++i) {
        const int32_t destination = t.cmnd1[i];
        const int32_t source = t.cmnd2[i];
        const bool passes = passesOneSource(t.cmnd0[i]) && isBuffer(source) && carries[source] >= 0;
        if (!isBuffer(destination)) continue;
        const int32_t firs = passes ? carries[source] + (isFir(t.cmnd0[i]) ? 1 : 0) : -1;
        if (passes && (destination == kLch || destination == kRch)) {
            firRows = firs;
            return true;
        }
        carries[destination] = firs;
    }
    return false;
}

// The outputs (bit 0 Lch, bit 1 Rch) that hold the tone written by row
// `toneRow` at the end of the block, through rows that pass one source on
// (a "gain" of 0 silences an output: it passes nothing).
uint32_t outputsReached(const CommandTable& t, int32_t rows, int32_t toneRow) {
    bool carries[kLastBuffer + 1] = {};
    carries[t.cmnd1[toneRow]] = true;
    for (int32_t i = toneRow + 1; i < rows; ++i) {
        const int32_t destination = t.cmnd1[i];
        if (!isBuffer(destination)) continue;
        const int32_t source = t.cmnd2[i];
        const bool silenced = t.cmnd0[i] == kOpGain && t.cmnd4[i] == 0.0f;
        carries[destination] = passesOneSource(t.cmnd0[i]) && !silenced && isBuffer(source) && carries[source];
    }
    return (carries[kLch] ? 1u : 0u) | (carries[kRch] ? 2u : 0u);
}

struct Detecting {
    int32_t row = -1, toneRow = -1, tone = -1, input = -1;
};

// Every further input that a pair of detecting rows multiplies by the tones
// of rows `inPhaseToneRow` and `quadratureToneRow`, unchanged between the
// two rows, becomes a channel, read at its in-phase row.
void addChannels(const CommandTable& t, const Detecting* detecting, int32_t count, int32_t inPhaseToneRow,
                 int32_t quadratureToneRow, DetectorRows& found) {
    for (int32_t i = 0; i < count && found.channels < DetectorRows::kMostChannels; ++i) {
        const Detecting& in = detecting[i];
        if (in.toneRow != inPhaseToneRow) continue;
        const auto* measured = found.channelReturning.begin();
        if (std::find(measured, measured + found.channels, in.input) != measured + found.channels) continue;
        for (int32_t j = 0; j < count; ++j) {
            const Detecting& q = detecting[j];
            if (q.toneRow != quadratureToneRow || q.input != in.input) continue;
            if (writtenBetween(t, std::min(in.row, q.row), std::max(in.row, q.row), in.input)) continue;
            found.channelReturning[static_cast<size_t>(found.channels)] = in.input;
            found.channelRow[static_cast<size_t>(found.channels)] = in.row;
            ++found.channels;
            break;
        }
    }
}

}  // namespace

DetectorRows findDetectorRows(const CommandTable& t) {
    DetectorRows found;
    const int32_t rows = std::clamp(t.commtotal, 0, kTableCapacity);
    Detecting detecting[kTableCapacity];
    int32_t count = 0;
    for (int32_t k = 0; k < rows; ++k) {
        if (t.cmnd0[k] != kOpMul || !isBuffer(t.cmnd2[k]) || !isBuffer(t.cmnd3[k])) continue;
        for (int side = 0; side < 2; ++side) {
            const int32_t tone = side == 0 ? t.cmnd2[k] : t.cmnd3[k];
            const int32_t input = side == 0 ? t.cmnd3[k] : t.cmnd2[k];
            const int32_t toneRow = toneRowBefore(t, k, tone);
            if (toneRow < 0 || toneRowBefore(t, k, input) >= 0) continue;
            detecting[count++] = Detecting{k, toneRow, tone, input};
            break;
        }
    }
    // The first pair of detecting rows on one input, with tones of two
    // channels, and the input unchanged between them.
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            const Detecting& a = detecting[i];
            const Detecting& b = detecting[j];
            const int32_t channelA = generatorChannel(t.cmnd5[a.toneRow]);
            const int32_t channelB = generatorChannel(t.cmnd5[b.toneRow]);
            if (a.input != b.input || channelA == channelB || writtenBetween(t, a.row, b.row, a.input)) continue;
            int32_t firsA = 0, firsB = 0;
            const bool sentA = reachesOutput(t, rows, a.toneRow, firsA);
            const bool sentB = reachesOutput(t, rows, b.toneRow, firsB);
            const bool bIsInPhase = sentB && !sentA;
            const Detecting& in = bIsInPhase ? b : a;
            const Detecting& quadrature = bIsInPhase ? a : b;
            found.found = true;
            found.inPhaseRow = in.row;
            found.quadratureRow = quadrature.row;
            found.inPhaseTone = in.tone;
            found.quadratureTone = quadrature.tone;
            found.returning = a.input;
            found.inPhaseChannel = bIsInPhase ? channelB : channelA;
            found.quadratureChannel = bIsInPhase ? channelA : channelB;
            found.toneSent = bIsInPhase ? sentB : sentA;
            found.sentFirRows = bIsInPhase ? firsB : firsA;
            found.sentOutputs = outputsReached(t, rows, in.toneRow);
            found.channels = 1;
            found.channelReturning[0] = a.input;
            found.channelRow[0] = in.row;
            addChannels(t, detecting, count, in.toneRow, quadrature.toneRow, found);
            return found;
        }
    }
    return found;
}

}  // namespace scopelab
