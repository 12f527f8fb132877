#pragma once
// What the block cycle counts, for the window's status line and the tests.
//
// Thread safety: written on the audio thread, read on any, all relaxed (they
// are figures, not flags).

#include <atomic>
#include <cstdint>

namespace scopelab {

struct CycleCounters {
    // Blocks refused because they do not fit the work arrays.
    std::atomic<uint64_t> refusedBlocks{0};
    // Blocks from a card that no longer drives the cycle, or that came while
    // another block was in the cycle, discarded.
    std::atomic<uint64_t> discardedBlocks{0};
    // Blocks run through the cycle.
    std::atomic<uint64_t> cycles{0};
    // Blocks of the output card's own clock in sound-card mode (not processed).
    std::atomic<uint64_t> outputClockBlocks{0};
    // How long the latest cycle took, for the load shown in the status line.
    std::atomic<int64_t> lastCycleNanoseconds{0};
};

}  // namespace scopelab
