#pragma once
// Counts what the audio thread must never do: allocate (operator new, malloc
// and its relatives) and call a lock that can wait (pthread_mutex_lock,
// pthread_mutex_timedlock, pthread_rwlock_*lock, pthread_cond_*wait,
// sem_wait). The test binary defines these functions itself and passes each
// call on to the C library, so every call in the process goes through them; a
// call is counted only on a thread that switched watching on.
//
// Thread safety: watching is per thread; the counters are atomics.

#include <cstdint>

namespace scopelab::testing::realtime {

void watchThisThread(bool on);

struct Counts {
    uint64_t allocations = 0;
    uint64_t lockWaits = 0;
    // Return address of the first counted call (for addr2line), 0 if none.
    uintptr_t firstAllocationAt = 0;
    uintptr_t firstLockAt = 0;
};
Counts counts();
void resetCounts();

}  // namespace scopelab::testing::realtime
