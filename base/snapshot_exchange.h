#pragma once
// Hands whole values from one writer thread to one reader thread without
// either side ever waiting (a triple buffer).
//
// Thread safety: the writer side (publish(), or writing() then
// publishWritten()) is used by one thread only, acquire() by one other thread
// only; the network goes from the GUI thread to the audio thread, the views'
// traces the other way. Each call is wait-free: one atomic exchange at most.
// The reader always sees a value that was published whole, never one being
// written; it sees the newest one published before its acquire(), or an older
// one if a publish is in progress. Where the checks are compiled in, each side
// ends the program when a second thread uses it (base/single_thread_use.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "base/single_thread_use.h"

namespace scopelab {

template <class T>
class SnapshotExchange {
public:
    explicit SnapshotExchange(const T& initial = T{}) : slots_{initial, initial, initial} {}
    // Each slot made by `make` (for values whose copies would not keep what
    // matters, such as a path's preallocated capacity).
    template <class Make>
    SnapshotExchange(std::in_place_t, Make make) : slots_{make(), make(), make()} {}

    SnapshotExchange(const SnapshotExchange&) = delete;
    SnapshotExchange& operator=(const SnapshotExchange&) = delete;

    // Writer side: copies `value` into the writer's slot and makes it the newest.
    void publish(const T& value) {
        writing() = value;
        publishWritten();
    }

    // Writer side, in place: the writer's own slot, seen by nobody else (it
    // holds an older value) ...
    T& writing() {
        writer_.use("one thread writes a snapshot exchange");
        return slots_[writerSlot_];
    }
    // ... made the newest value.
    void publishWritten() {
        writer_.use("one thread writes a snapshot exchange");
        const uint8_t previous =
            middle_.exchange(static_cast<uint8_t>(writerSlot_ | kFresh), std::memory_order_acq_rel);
        writerSlot_ = previous & kSlotMask;
    }

    // Reader side: the value the last acquire() returned, without taking a newer one.
    const T& acquired() const {
        reader_.use("one thread reads a snapshot exchange");
        return slots_[readerSlot_];
    }
    // Reader side: the newest published value. The reference stays valid and
    // unchanged until the reader's next acquire().
    const T& acquire() {
        reader_.use("one thread reads a snapshot exchange");
        if (middle_.load(std::memory_order_acquire) & kFresh) {
            uint8_t previous = middle_.exchange(readerSlot_, std::memory_order_acq_rel);
            readerSlot_ = previous & kSlotMask;
        }
        return slots_[readerSlot_];
    }

    // The side's thread is done (its card stopped): the next thread to use
    // the side owns it.
    void handOverWriter() { writer_.handOver(); }
    void handOverReader() { reader_.handOver(); }

private:
    static constexpr uint8_t kFresh = 0x4;
    static constexpr uint8_t kSlotMask = 0x3;

    std::array<T, 3> slots_;
    uint8_t writerSlot_ = 0;             // writer thread only
    uint8_t readerSlot_ = 2;             // reader thread only
    std::atomic<uint8_t> middle_{1};     // the slot in between, and whether it is fresh
    mutable contracts::SingleThreadUse writer_, reader_;
};

}  // namespace scopelab
