#pragma once
// Timing of a running card or cycle from the GUI thread, by polling a block
// counter that the audio thread advances.
//
// Thread safety: the counter is read as an atomic; everything else is the
// calling thread's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace scopelab::testing {

// Rates and latencies are held to their figures only in a build without a
// sanitizer: instrumented, the cycle may fall behind the device.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kTimedBuild = false;
#else
constexpr bool kTimedBuild = true;
#endif

// Wall-clock seconds since `since`.
inline double secondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Waits until `done` holds, polling; false after `seconds`.
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Blocks per second of `count`: timed from the moment it moves to the moment
// it has moved `blocks` more, so the run is measured from block edge to block
// edge. 0 when it stalls for `timeoutSeconds`.
inline double measureBlockRate(const std::function<uint64_t()>& count, uint64_t blocks, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const uint64_t before = count();
    if (!waitUntil([&] { return count() != before; }, timeoutSeconds)) return 0;
    const uint64_t first = count();
    const auto t0 = Clock::now();
    if (!waitUntil([&] { return count() >= first + blocks; }, timeoutSeconds + blocks)) return 0;
    const uint64_t last = count();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return static_cast<double>(last - first) / seconds;
}

}  // namespace scopelab::testing
