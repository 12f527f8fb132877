/*
 * Places its own malloc family, waiting pthread calls and operator new in front of the C
 * library's, so that a test can count them on chosen threads. Each wrapper passes its caller's
 * address to noteAllocation or noteLock, then hands the call on: memory calls through the __libc_
 * entry points, locks through pointers that real() looks up with dlsym. The counters are shared by
 * all threads, while the switch that decides whether a call counts belongs to each thread.
 */
#include "tests/realtime/realtime_probe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace scopelab::testing::realtime {
namespace {

// A plain bool is enough, because each thread reads and writes only its own copy.
thread_local bool watching = false;
std::atomic<uint64_t> allocations{0}, lockWaits{0};
std::atomic<uintptr_t> firstAllocationAt{0}, firstLockAt{0};

void noteAllocation(void* at) {
    if (!watching) return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    uintptr_t none = 0;
    // The exchange succeeds only while the stored address is 0, so the first counted caller stays
    // recorded until resetCounts().
    firstAllocationAt.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(at));
}

void noteLock(void* at) {
    if (!watching) return;
    lockWaits.fetch_add(1, std::memory_order_relaxed);
    uintptr_t none = 0;
    firstLockAt.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(at));
}

template <class F>
F next(const char* name) {
    // RTLD_NEXT searches past this binary's own definition. A default lookup would find the
    // wrapper again and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const struct timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using CondFn = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using SemFn = int (*)(sem_t*);

struct Real {
    MutexFn mutexLock;
    MutexTimedFn mutexTimedLock;
    RwFn rdlock, wrlock;
    CondFn condWait;
    CondTimedFn condTimedWait;
    SemFn semWait;
};

// Resolved before main and before any other thread exists.
Real& real() {
    static Real r{next<MutexFn>("pthread_mutex_lock"),    next<MutexTimedFn>("pthread_mutex_timedlock"),
                  next<RwFn>("pthread_rwlock_rdlock"),     next<RwFn>("pthread_rwlock_wrlock"),
                  next<CondFn>("pthread_cond_wait"),       next<CondTimedFn>("pthread_cond_timedwait"),
                  next<SemFn>("sem_wait")};
    return r;
}
// Calling real() from a static initialiser does the dlsym lookups at start-up. Left to the first
// lock, they could run inside a watched callback and add work of their own there.
[[maybe_unused]] const Real& resolvedEarly = real();

}  // namespace

void watchThisThread(bool on) { watching = on; }

// The four values are loaded one after another, so they belong together only while no watched
// thread is running.
Counts counts() {
    return {allocations.load(), lockWaits.load(), firstAllocationAt.load(), firstLockAt.load()};
}

void resetCounts() {
    allocations = 0;
    lockWaits = 0;
    firstAllocationAt = 0;
    firstLockAt = 0;
}

}  // namespace scopelab::testing::realtime

using scopelab::testing::realtime::noteAllocation;
using scopelab::testing::realtime::noteLock;
using scopelab::testing::realtime::real;

// This has to be a macro: inside a helper function, level 0 would give an address in the wrapper
// instead of in the wrapper's caller.
#define CALLER __builtin_return_address(0)

extern "C" {

void* malloc(size_t n) {
    noteAllocation(CALLER);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    noteAllocation(CALLER);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    noteAllocation(CALLER);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
    noteAllocation(CALLER);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    noteAllocation(CALLER);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    noteAllocation(CALLER);
    void* p = __libc_memalign(alignment, n);
    // Failure is reported by the return value alone, and *out is left as it was.
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    noteLock(CALLER);
    return real().mutexLock(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
    noteLock(CALLER);
    return real().mutexTimedLock(m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    noteLock(CALLER);
    return real().rdlock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    noteLock(CALLER);
    return real().wrlock(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    noteLock(CALLER);
    return real().condWait(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    noteLock(CALLER);
    return real().condTimedWait(c, m, t);
}
int sem_wait(sem_t* s) {
    noteLock(CALLER);
    return real().semWait(s);
}

}  // extern "C"

// operator new goes straight to the C library so that one allocation counts
// once, with the caller of new as its address. The deletes reach free().
namespace {
void* allocate(size_t n) {
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null, so one byte is asked for.
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) {
    noteAllocation(CALLER);
    return allocate(n);
}
void* operator new[](size_t n) {
    noteAllocation(CALLER);
    return allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    noteAllocation(CALLER);
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    noteAllocation(CALLER);
    return __libc_malloc(n ? n : 1);
}
// Matches the operators above, whose blocks all come from __libc_malloc. Releasing memory is not
// counted.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
