#pragma once
// Every block's three readouts, from the cycle to the tool's thread in a
// live run, where blocks come faster than any poll (2.7 ms at 192000/512).
// A single-producer single-consumer ring allocated before the cards start;
// when it is full the block's readouts are counted as lost, never waited for.
//
// Thread safety: readouts() on the audio thread only, take() and lost() on
// the tool's thread only; the indices are atomics with acquire/release order.
// Where the checks are compiled in, a second thread on either side ends the
// program (base/single_thread_use.h).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/single_thread_use.h"
#include "engine/cycle_sinks.h"

namespace scopelab::render {

class ReadoutRing : public ReadoutSink {
public:
    struct Entry {
        uint64_t block = 0;  // blocks handed over before this one, lost ones included
        float values[3] = {};
    };

    explicit ReadoutRing(std::size_t capacity = std::size_t{1} << 16) : slots_(capacity) {}

    // Audio thread.
    void readouts(float value1, float value2, float value3) override {
        producer_.use("one thread hands readouts to the ring");
        const uint64_t block = handed_++;
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        Entry& e = slots_[head % slots_.size()];
        e.block = block;
        e.values[0] = value1, e.values[1] = value2, e.values[2] = value3;
        head_.store(head + 1, std::memory_order_release);
    }

    // Tool's thread: hands each waiting entry to `each`, oldest first.
    template <class Each>
    void take(Each each) {
        consumer_.use("one thread takes readouts from the ring");
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            each(slots_[tail % slots_.size()]);
            tail_.store(tail + 1, std::memory_order_release);
        }
    }

    // Blocks whose readouts did not fit.
    uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }

private:
    std::vector<Entry> slots_;
    uint64_t handed_ = 0;  // audio thread only
    std::atomic<uint64_t> head_{0}, tail_{0};
    std::atomic<uint64_t> lost_{0};
    contracts::SingleThreadUse producer_, consumer_;
};

}  // namespace scopelab::render
