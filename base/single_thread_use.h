#pragma once
// One side of an exchange between two threads (the writer, or the reader):
// used by one thread only. The first user owns the side, and another user
// ends the program with the rule it broke (see base/contracts.h), where the
// checks are compiled in. A user is the calling thread, or the call sequence
// it runs in (base/call_sequence.h): the blocks of the cycle own the sides
// they use whichever thread drives them, since no two blocks overlap. The
// thread that used a side last may go on using it, as itself or inside a
// sequence (one thread never overlaps itself): an offline run and the test
// around it share a thread, and the side stays the sequence's.
//
// handOver(), called where the owner is known to be done (its card stopped,
// a prefill before its reader thread starts), frees the side for the next
// user.
//
// Thread safety: use() from any thread, wait-free (two relaxed loads, a
// store when the side's thread changes, and a compare-exchange the first time
// a user takes the side); it never allocates or locks. handOver() only where the owner no longer uses the side.

#include <atomic>
#include <cstdint>

#include "base/call_sequence.h"
#include "base/contracts.h"

namespace scopelab::contracts {

class SingleThreadUse {
public:
    SingleThreadUse() = default;
    SingleThreadUse(const SingleThreadUse&) = delete;
    SingleThreadUse& operator=(const SingleThreadUse&) = delete;

    // The caller uses the side; `rule` names it for the message.
    void use(const char* rule, const char* function = __builtin_FUNCTION()) {
        if constexpr (kChecked) {
            const uint32_t thread = threadSerial();
            const uint32_t user = currentUser();
            uint32_t owner = owner_.load(std::memory_order_relaxed);
            if (owner == user) {
                if (lastThread_.load(std::memory_order_relaxed) != thread) {
                    lastThread_.store(thread, std::memory_order_relaxed);
                }
                return;
            }
            claim(owner, thread, user, rule, function);
        }
    }

    // Frees the side: the next user owns it.
    void handOver() {
        owner_.store(0, std::memory_order_relaxed);
        lastThread_.store(0, std::memory_order_relaxed);
    }

private:
    void claim(uint32_t owner, uint32_t thread, uint32_t user, const char* rule, const char* function);

    std::atomic<uint32_t> owner_{0};       // the owning user (0: none)
    std::atomic<uint32_t> lastThread_{0};  // the thread that used the side last
};

}  // namespace scopelab::contracts
