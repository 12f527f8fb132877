#pragma once
// The script language's keywords, in the order the compiler tries them: for
// each, the opcode its row gets, what kind of line it makes and how it reads
// its two arguments. The compiler walks this table; the editor's highlighting,
// the fuzz dictionary, the language page and the engine's operators are
// checked against it.
//
// Thread safety: constant data, read from any thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/tables.h"

namespace scopelab {

// What a keyword does to its line.
enum class RowKind {
    kMeasurementDirective,  // switches the response measurement on; sets no row values
    kCommand,               // sets the row values
    kIirCommand,            // sets the row values and designs the shared IIR set for the cut-off p1
    kSweepCommand,          // sets the row values and has the sweep of length p1 checked (its memory bound)
};

// How a keyword reads one argument. Buffers fill the source columns in turn,
// numbers the parameter columns in turn; a column nothing fills is kNoOperand
// (sources) or 0 (parameters).
enum class ArgumentKind {
    kUnread,   // not read
    kBuffer,   // a buffer name, looked up in (or added to) the name table
    kNumber,   // a number
    kChannel,  // a number from 1 to 3 (a generator channel or a readout)
    kSlider,   // a number whose magnitude is 1 to 3 (a volume slider, negative: negated)
};

struct Keyword {
    std::string_view name;
    int32_t opcode;  // 0 for a directive
    RowKind row;
    ArgumentKind first;
    ArgumentKind second;
};

// Every keyword the body of a line contains acts, in this order; the last one
// that sets the row values decides the row. A keyword is found anywhere in the
// body, also inside a longer name ("sine" holds "sin").
inline constexpr auto kKeywords = std::to_array<Keyword>({
    {"fresp", 0, RowKind::kMeasurementDirective, ArgumentKind::kNumber, ArgumentKind::kUnread},
    {"gain", kOpGain, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
    {"add", kOpAdd, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kBuffer},
    {"volume", kOpVolume, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kSlider},
    {"sin", kOpSin, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"mul", kOpMul, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kBuffer},
    {"iir1", kOpIir1, RowKind::kIirCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
    {"iir2", kOpIir2, RowKind::kIirCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
    {"fir1", kOpFir1, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
    {"fir2", kOpFir2, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
    {"pulse", kOpPulse, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"chirp", kOpChirp, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"ave", kOpAve, RowKind::kCommand, ArgumentKind::kBuffer, ArgumentKind::kChannel},
    {"vfo", kOpVfo, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"tg", kOpTg, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"cos", kOpCos, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"phase", kOpPhase, RowKind::kCommand, ArgumentKind::kNumber, ArgumentKind::kChannel},
    {"expsweep", kOpExpSweep, RowKind::kSweepCommand, ArgumentKind::kBuffer, ArgumentKind::kNumber},
});

// The language's bounds, from the table: how many keywords it has, and how
// many opcodes (every keyword that sets a row has one of its own, and they
// number 1 to kOpcodeCount). Code and tests that need a bound, or a value
// just outside it, take it from here.
inline constexpr std::size_t kKeywordCount = kKeywords.size();
inline constexpr int32_t kOpcodeCount = static_cast<int32_t>(std::count_if(
    kKeywords.begin(), kKeywords.end(), [](const Keyword& k) { return k.row != RowKind::kMeasurementDirective; }));

namespace detail {
constexpr bool opcodesNumberOneToCount() {
    std::array<bool, static_cast<std::size_t>(kOpcodeCount) + 1> seen{};
    for (const Keyword& k : kKeywords) {
        if (k.row == RowKind::kMeasurementDirective) {
            if (k.opcode != 0) return false;
        } else if (k.opcode < 1 || k.opcode > kOpcodeCount || seen[static_cast<std::size_t>(k.opcode)]) {
            return false;
        } else {
            seen[static_cast<std::size_t>(k.opcode)] = true;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::opcodesNumberOneToCount(),
              "a directive has opcode 0; the other keywords' opcodes are 1 to kOpcodeCount, each once");

// Where a keyword stands in a line of script text, as the compiler reads it:
// only in the body (after the first "=" of an assignment line, the whole of
// any other line), and wherever it is contained. `embedded` marks one inside
// a longer name (a letter, digit or "_" next to it): the compiler reads it
// all the same.
struct KeywordSpan {
    std::size_t start = 0;
    std::size_t length = 0;
    bool embedded = false;
    bool operator==(const KeywordSpan&) const = default;
};

// The spans of every keyword the compiler reads in `line` (one line, without
// its line feed), ordered by start, then by table order.
std::vector<KeywordSpan> keywordSpans(std::string_view line);

}  // namespace scopelab
