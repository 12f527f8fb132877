#pragma once
// A single-producer single-consumer ring of text lines: the audio thread puts
// lines in without waiting or allocating, another thread takes them out in
// order.
//
// Thread safety: push() from one thread (the audio thread), pop() from one
// other thread. Both are wait-free. Where the checks are compiled in, a
// second thread on either side ends the program (base/single_thread_use.h).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/single_thread_use.h"

namespace scopelab {

class LineRing {
public:
    explicit LineRing(size_t capacityBytes) : data_(capacityBytes) {}

    // False when the line does not fit: nothing is written then.
    bool push(std::string_view line) {
        pusher_.use("one thread pushes to a line ring");
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const uint64_t need = sizeof(uint32_t) + line.size();
        if (need > data_.size() - (head - tail)) return false;
        const uint32_t length = static_cast<uint32_t>(line.size());
        copyIn(head, &length, sizeof length);
        copyIn(head + sizeof length, line.data(), line.size());
        head_.store(head + need, std::memory_order_release);
        return true;
    }

    // Takes the oldest line into `line`; false when the ring is empty.
    bool pop(std::string& line) {
        popper_.use("one thread pops from a line ring");
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        if (head == tail) return false;
        uint32_t length = 0;
        copyOut(tail, &length, sizeof length);
        line.resize(length);
        copyOut(tail + sizeof length, line.data(), length);
        tail_.store(tail + sizeof length + length, std::memory_order_release);
        return true;
    }

    bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
    // Changes whenever a line is pushed (for waiting on it).
    const std::atomic<uint64_t>& head() const { return head_; }

private:
    void copyIn(uint64_t at, const void* src, size_t n) {
        const size_t size = data_.size();
        const size_t offset = static_cast<size_t>(at % size);
        const size_t first = n < size - offset ? n : size - offset;
        std::memcpy(data_.data() + offset, src, first);
        std::memcpy(data_.data(), static_cast<const char*>(src) + first, n - first);
    }
    void copyOut(uint64_t at, void* dst, size_t n) const {
        const size_t size = data_.size();
        const size_t offset = static_cast<size_t>(at % size);
        const size_t first = n < size - offset ? n : size - offset;
        std::memcpy(dst, data_.data() + offset, first);
        std::memcpy(static_cast<char*>(dst) + first, data_.data(), n - first);
    }

    std::vector<char> data_;
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};
    contracts::SingleThreadUse pusher_, popper_;
};

}  // namespace scopelab
