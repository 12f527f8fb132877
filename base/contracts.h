#pragma once
// Run-time checks of the threading rules the headers state. By role: whether
// the calling thread is inside the block cycle now. By thread:
// which thread (or series of calls that never overlap) owns one side of an
// exchange (base/single_thread_use.h), and which thread runs a block on the
// state the cycle owns (base/call_sequence.h).
// A card's callback thread is inside it while it runs a block; an offline
// run drives the cycle from the calling thread, which is inside it only for
// the length of each block. The checks are compiled in where
// SCOPELAB_CONTRACTS is 1 (debug builds and the builds with the tests) and
// cost nothing elsewhere. A broken rule ends the program with one line on
// standard error that names the rule and the function.
//
// Thread safety: the role is the calling thread's own (thread_local); every
// function may be called from any thread.

#include <cstdint>

namespace scopelab::contracts {

#if defined(SCOPELAB_CONTRACTS) && SCOPELAB_CONTRACTS
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

// True while the calling thread runs a block of the cycle.
bool insideBlockCycle();

// A number naming the calling thread: never 0, never given to another thread.
uint32_t threadSerial();

// Marks the calling thread as inside the block cycle for the life of the
// object (nested marks count).
class BlockCycleScope {
public:
    BlockCycleScope();
    ~BlockCycleScope();
    BlockCycleScope(const BlockCycleScope&) = delete;
    BlockCycleScope& operator=(const BlockCycleScope&) = delete;
};

// Ends the program: "scopelab: broken rule in FUNCTION: RULE".
[[noreturn]] void broken(const char* rule, const char* function);

// The rule `rule` holds when `holds` is true. (`function` names the caller;
// std::source_location is not there with every compiler the fuzz build uses.)
inline void require(bool holds, const char* rule, const char* function = __builtin_FUNCTION()) {
    if constexpr (kChecked) {
        if (!holds) broken(rule, function);
    }
}

// For what must never run inside the block cycle (it allocates, waits, logs
// or touches what only the GUI side owns).
inline void requireOutsideBlockCycle(const char* rule, const char* function = __builtin_FUNCTION()) {
    if constexpr (kChecked) {
        if (insideBlockCycle()) broken(rule, function);
    }
}

}  // namespace scopelab::contracts
