#pragma once
// A lock-free ring of stereo frames between one producer thread and one
// consumer thread, with a fixed capacity chosen at construction.
//
// Thread safety: write() and writableFrames() from the producer thread only;
// read(), skip() and readableFrames() from the consumer thread only. Neither
// side ever waits or allocates. Construction and destruction happen while
// neither side runs. Where the checks are compiled in, a second thread that
// writes (or reads or skips) ends the program (base/single_thread_use.h);
// handOverProducer() passes the producer side on at a known point.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/single_thread_use.h"

namespace scopelab {

class FrameFifo {
public:
    explicit FrameFifo(size_t capacityFrames)
        : capacity_(capacityFrames + 1), left_(capacity_), right_(capacity_) {}

    size_t capacity() const { return capacity_ - 1; }

    size_t readableFrames() const {
        const size_t w = write_.load(std::memory_order_acquire);
        const size_t r = read_.load(std::memory_order_relaxed);
        return w >= r ? w - r : w + capacity_ - r;
    }
    size_t writableFrames() const {
        const size_t w = write_.load(std::memory_order_relaxed);
        const size_t r = read_.load(std::memory_order_acquire);
        const size_t used = w >= r ? w - r : w + capacity_ - r;
        return capacity_ - 1 - used;
    }

    // Appends up to n frames; returns how many fitted.
    size_t write(const float* l, const float* r, size_t n) {
        producer_.use("one thread writes a frame FIFO");
        n = std::min(n, writableFrames());
        size_t w = write_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i) {
            left_[w] = l[i];
            right_[w] = r[i];
            w = w + 1 == capacity_ ? 0 : w + 1;
        }
        write_.store(w, std::memory_order_release);
        return n;
    }

    // Takes up to n frames; returns how many there were.
    size_t read(float* l, float* r, size_t n) {
        consumer_.use("one thread reads a frame FIFO");
        n = std::min(n, readableFrames());
        size_t p = read_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i) {
            l[i] = left_[p];
            r[i] = right_[p];
            p = p + 1 == capacity_ ? 0 : p + 1;
        }
        read_.store(p, std::memory_order_release);
        return n;
    }

    // Drops up to n of the oldest frames; returns how many.
    size_t skip(size_t n) {
        consumer_.use("one thread reads a frame FIFO");
        n = std::min(n, readableFrames());
        size_t p = read_.load(std::memory_order_relaxed) + n;
        if (p >= capacity_) p -= capacity_;
        read_.store(p, std::memory_order_release);
        return n;
    }

    // The producer is done; the next thread to write owns the producer side.
    void handOverProducer() { producer_.handOver(); }

private:
    const size_t capacity_;
    std::vector<float> left_, right_;
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
    contracts::SingleThreadUse producer_, consumer_;
};

}  // namespace scopelab
