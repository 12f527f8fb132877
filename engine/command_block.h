#pragma once
// One command of the table over one block, as its operator sees it.
//
// Thread safety: built and used on the audio thread only.

#include <cstdint>

namespace scopelab {

struct CommandBlock {
    // The sources, n samples each; null when the command's source slot names
    // no buffer, in which case the operand is the one carried in the cycle
    // variables from the commands before.
    const float* first = nullptr;
    const float* second = nullptr;
    // Where the results go, n samples; never null (a discarded result goes to
    // scratch storage). May be the same array as a source.
    float* out = nullptr;
    float p1 = 0;  // cmnd4
    float p2 = 0;  // cmnd5
    int32_t n = 0;
    int32_t smplrate = 0;
};

}  // namespace scopelab
