#pragma once
// The script compiler: turns the text of a network script into the buffer name
// table and the command table, designs the IIR low-pass for "iir1"/"iir2"
// lines and switches the response measurement on for a "fresp" line.
//
// Thread safety: GUI thread only. It writes the GUI copies of the tables; the
// caller hands the result to the block cycle afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "script/tables.h"

namespace scopelab {

// What a compile reads and writes.
struct CompileTarget {
    BufferNameTable& names;
    CommandTable& commands;
    int32_t& spesw;
    int32_t& inten;
    int32_t smplrate;
    int32_t samples;
    // Designs the shared IIR coefficient set for a cut-off in hertz.
    std::function<void(int32_t fc)> designIir;
};

// Checks an "expsweep" of `length` samples asked for (0: the default) at the
// target's rate: empty when it can be made, else the one-line reason.
using SweepCheck = std::function<std::string(float length)>;

// Each kind of error a compile can end with.
enum class CompileCode : uint8_t {
    kNone,               // compiled without error
    kMalformedLine,      // "line N: expected name=keyword(first,second)" (or "keyword(first,second)")
    kTooManyRows,        // "line N: more than 100 rows"
    kTooManyNames,       // "line N: more than 100 buffer names"
    kNothingToRepeat,    // "line N: no keyword, and no earlier line to repeat"
    kTooManyBuffers,     // "Over 10 buffers limit": a destination beyond the last buffer
    kChannelOutOfRange,  // "<keyword> 2nd parameter should be 1,2 or 3"
    kSliderOutOfRange,   // "<keyword> No should be +/-1,2 or 3"
    kSweepRefused,       // "line N: sweep: ..." (the sweep's settings, or its memory over the bound)
};

// How a compile ended. `line` is the script line the compile stopped at,
// counted from 1 as the messages count it (0 without an error); `message` is
// the one-line text for the error field (empty without an error).
struct CompileResult {
    int32_t line = 0;
    CompileCode code = CompileCode::kNone;
    std::string message;

    bool ok() const { return code == CompileCode::kNone; }
};

// Compiles `script` into `target`. On an error the command table is left
// empty (commtotal 0); names, rows, spesw, inten and coefficients set by the
// lines before the failing one stay.
// Without `checkSweep`, every "expsweep" line is accepted.
CompileResult compileScript(std::string_view script, CompileTarget& target, const SweepCheck& checkSweep = {});

}  // namespace scopelab
