/*
 * Runs a thread that polls a progress count and calls the stall callback once if the count stands
 * still too long. One mutex guards the quit and fired flags; the destructor sets quit, wakes the
 * thread and joins it.
 */
#include "audio/stream_watchdog.h"

#include <chrono>

namespace scopelab {
namespace {

// How often the count is looked at.
constexpr auto kLook = std::chrono::milliseconds(50);

}  // namespace

// thread_ is declared last in the class, so the members run() uses are all initialized before the
// thread starts.
StreamWatchdog::StreamWatchdog(std::function<uint64_t()> progress, double stallSeconds,
                               std::function<void()> onStall)
    : progress_(std::move(progress)), stallSeconds_(stallSeconds), onStall_(std::move(onStall)),
      thread_([this] { run(); }) {}

StreamWatchdog::~StreamWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool StreamWatchdog::fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void StreamWatchdog::run() {
    using Clock = std::chrono::steady_clock;
    const auto stall = std::chrono::duration<double>(stallSeconds_);
    uint64_t seen = progress_();
    auto moved = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        wake_.wait_for(lock, kLook, [this] { return quit_; });
        if (quit_) break;
        const uint64_t now = progress_();
        if (now != seen) {
            seen = now;
            moved = Clock::now();
        } else if (Clock::now() - moved > stall) {
            // The lock is released so that fired() can be called while the callback runs, even
            // from inside it.
            lock.unlock();
            onStall_();
            lock.lock();
            fired_ = true;
            break;
        }
    }
}

}  // namespace scopelab
