#include "base/contracts.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/call_sequence.h"
#include "base/single_thread_use.h"

namespace scopelab::contracts {
namespace {

thread_local int cycleDepth = 0;
thread_local uint32_t threadNumber = 0;
thread_local uint32_t sequenceInside = 0;
// Numbers for threads and call sequences alike (relaxed: only uniqueness matters).
std::atomic<uint32_t> lastNumber{0};

uint32_t nextNumber() { return lastNumber.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

bool insideBlockCycle() { return cycleDepth > 0; }

BlockCycleScope::BlockCycleScope() { ++cycleDepth; }
BlockCycleScope::~BlockCycleScope() { --cycleDepth; }

uint32_t threadSerial() {
    if (threadNumber == 0) threadNumber = nextNumber();
    return threadNumber;
}

uint32_t currentUser() { return sequenceInside != 0 ? sequenceInside : threadSerial(); }
bool insideCallSequence() { return sequenceInside != 0; }

CallSequence::CallSequence() : id_(nextNumber()) {}

CallSequence::Scope::Scope(CallSequence& sequence) : sequence_(sequence), outer_(sequenceInside) {
    if constexpr (kChecked) {
        uint32_t none = 0;
        if (!sequence_.thread_.compare_exchange_strong(none, threadSerial(), std::memory_order_relaxed)) {
            broken("the calls of a sequence never overlap", "CallSequence::Scope");
        }
    }
    sequenceInside = sequence_.id_;
}

CallSequence::Scope::~Scope() {
    sequenceInside = outer_;
    if constexpr (kChecked) sequence_.thread_.store(0, std::memory_order_relaxed);
}

void SingleThreadUse::claim(uint32_t owner, uint32_t thread, uint32_t user, const char* rule,
                            const char* function) {
    // Free: the first user takes it.
    if (owner == 0 && owner_.compare_exchange_strong(owner, user, std::memory_order_relaxed)) {
        lastThread_.store(thread, std::memory_order_relaxed);
        return;
    }
    // The thread that used it last, now as itself or in a sequence: a
    // sequence takes the side, and keeps it when its thread goes on outside.
    if (lastThread_.load(std::memory_order_relaxed) == thread) {
        if (insideCallSequence()) owner_.store(user, std::memory_order_relaxed);
        return;
    }
    broken(rule, function);
}

void broken(const char* rule, const char* function) {
    std::fprintf(stderr, "scopelab: broken rule in %s: %s\n", function, rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace scopelab::contracts
