#pragma once
// A series of calls that never overlap, though they may come on different
// threads: the blocks of the cycle (each on the thread of the card that
// drives it then, or of an offline run; the cycle never runs two at once),
// or the periods of a sound server's client (the server may move them to a
// new thread when it runs the client again). While a thread runs one of the
// calls it is inside the sequence (a Scope), and the sides of exchanges it
// uses then belong to the sequence rather than to the thread
// (base/single_thread_use.h), so they pass from thread to thread with it.
// The checks are compiled in where base/contracts.h says.
//
// Thread safety: a Scope is made and ended on the thread that runs the
// call; the thread inside is one relaxed atomic that any thread may check,
// wait-free and without allocation. What is current is the calling thread's
// own (thread_local).

#include <atomic>
#include <cstdint>

#include "base/contracts.h"

namespace scopelab::contracts {

class CallSequence {
public:
    CallSequence();
    CallSequence(const CallSequence&) = delete;
    CallSequence& operator=(const CallSequence&) = delete;

    // The calling thread runs one call of the sequence for the life of the
    // object. Two threads inside at once break the sequence's rule.
    class Scope {
    public:
        explicit Scope(CallSequence& sequence);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallSequence& sequence_;
        uint32_t outer_;  // the sequence the thread was inside before (0: none)
    };

    // The rule `rule` holds unless another thread is inside the sequence now.
    void requireInsideOrIdle(const char* rule, const char* function = __builtin_FUNCTION()) const {
        if constexpr (kChecked) {
            const uint32_t inside = thread_.load(std::memory_order_relaxed);
            if (inside != 0 && inside != threadSerial()) broken(rule, function);
        }
    }

private:
    const uint32_t id_;
    std::atomic<uint32_t> thread_{0};  // the serial of the thread inside; 0: none
};

// Who uses a side of an exchange: the innermost sequence the calling thread
// is inside, or else the thread itself. Never 0; sequences and threads never
// share a number.
uint32_t currentUser();
// True while the calling thread is inside a sequence.
bool insideCallSequence();

}  // namespace scopelab::contracts
