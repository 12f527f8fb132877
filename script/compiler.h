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

// Compiles `script` into `target`. Returns the one-line message for the error
// field: empty after a compile without error. On an error the command table is
// left empty (commtotal 0); names, rows, spesw, inten and coefficients set by
// the lines before the failing one stay.
std::string compileScript(std::string_view script, CompileTarget& target);

}  // namespace scopelab
