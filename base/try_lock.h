#pragma once
// A lock that is only ever tried, never waited for. Unlike std::mutex, a
// second try from the thread that holds it is well defined (it fails), which
// matters when a modal file dialog runs a nested event loop that delivers
// another press of the same button.
//
// Thread safety: try_lock and unlock from any thread; unlock only by the holder.

#include <atomic>

namespace scopelab {

class TryLock {
public:
    bool try_lock() { return !held_.exchange(true, std::memory_order_acquire); }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

}  // namespace scopelab
