#pragma once
// The trace of a view, built on the audio thread and painted on the GUI thread.
//
// Thread safety: three paths of fixed capacity, allocated at creation. The
// builder (one thread, the audio thread) builds into a slot nobody else sees and
// publish() swaps it into the middle in one atomic exchange; the painter (one
// other thread, the GUI thread) takes the newest finished trace with acquire(),
// also one exchange at most. Neither side ever waits, and the slot being built
// is never the slot being painted.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "views/path.h"

namespace scopelab {

class TraceExchange {
public:
    explicit TraceExchange(std::size_t capacity) : slots_{Path(capacity), Path(capacity), Path(capacity)} {}

    TraceExchange(const TraceExchange&) = delete;
    TraceExchange& operator=(const TraceExchange&) = delete;

    // Builder side: the path being built, private to the builder.
    Path& building() { return slots_[builderSlot_]; }
    // Builder side: the built path becomes the newest finished trace.
    void publish() {
        const uint8_t previous =
            middle_.exchange(static_cast<uint8_t>(builderSlot_ | kFresh), std::memory_order_acq_rel);
        builderSlot_ = previous & kSlotMask;
    }

    // Painter side: the newest finished trace; unchanged until the next acquire().
    const Path& acquire() {
        if (middle_.load(std::memory_order_acquire) & kFresh) {
            const uint8_t previous = middle_.exchange(painterSlot_, std::memory_order_acq_rel);
            painterSlot_ = previous & kSlotMask;
        }
        return slots_[painterSlot_];
    }

private:
    static constexpr uint8_t kFresh = 0x4;
    static constexpr uint8_t kSlotMask = 0x3;

    std::array<Path, 3> slots_;
    uint8_t builderSlot_ = 0;         // builder thread only
    uint8_t painterSlot_ = 2;         // painter thread only
    std::atomic<uint8_t> middle_{1};  // the slot in between, and whether it is fresh
};

}  // namespace scopelab
