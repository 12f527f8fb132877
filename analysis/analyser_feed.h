#pragma once
// Carries the two input channels from the audio thread to the analysis
// thread: a ring of preallocated block slots, one writer and one reader.
//
// The audio thread only copies its block in (push()); the FFTs, averaging,
// smoothing, bands and the spectrogram run on the analysis thread, which
// drains the ring (drain()). A frame of 65536 samples, or a burst of frames
// of 256 completed by one block of 2048, costs far more than a block's copy,
// and it would land on whichever block completes a frame; kept off the audio
// thread, the block's cost is two copies of n floats whatever the settings.
// A new FFT length is planned on the analysis thread too, so no plan ever
// crosses threads.
//
// When the reader falls behind and the ring is full, push() drops the block
// (never waits, never overwrites unread slots) and counts it; every slot
// carries its first sample's place in the stream, so the reader sees the gap
// and starts the history again rather than make a frame across it.
//
// Thread safety: push() on one thread (the audio thread, or the cycle's call
// sequence), drain() on one other thread; both wait-free (one acquire load and
// one release store each), neither allocates. Where the checks are compiled
// in, a second thread on either side ends the program (base/single_thread_use.h).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/single_thread_use.h"

namespace scopelab {

class AnalyserFeed {
public:
    static constexpr int kDefaultSlots = 512;
    static constexpr int kDefaultSlotFrames = 2048;

    // Allocates slotCount * slotFrames samples a channel (not on the audio
    // thread). (Not "slots": Qt's headers make that word a macro.)
    explicit AnalyserFeed(int slotCount = kDefaultSlots, int slotFrames = kDefaultSlotFrames)
        : slots_(static_cast<size_t>(slotCount)),
          slotFrames_(slotFrames),
          samples_(static_cast<size_t>(slotCount) * static_cast<size_t>(slotFrames) * 2) {}

    AnalyserFeed(const AnalyserFeed&) = delete;
    AnalyserFeed& operator=(const AnalyserFeed&) = delete;

    // Writer: the next n samples of each channel (a block longer than a slot
    // takes several; n <= 0 is nothing). All of the block goes in, or none of it.
    void push(const float* left, const float* right, int n) {
        writer_.use("one thread writes the analyser's feed");
        if (n <= 0) return;
        const uint64_t need = (static_cast<uint64_t>(n) + static_cast<uint64_t>(slotFrames_) - 1) /
                              static_cast<uint64_t>(slotFrames_);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        if (head_ + need > tail + slots_.size()) {
            dropped_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            stream_ += static_cast<uint64_t>(n);
            return;
        }
        for (int done = 0; done < n;) {
            const int take = std::min(n - done, slotFrames_);
            const size_t s = static_cast<size_t>(head_ % slots_.size());
            float* l = slotSamples(s);
            std::memcpy(l, left + done, static_cast<size_t>(take) * sizeof(float));
            std::memcpy(l + slotFrames_, right + done, static_cast<size_t>(take) * sizeof(float));
            slots_[s] = Slot{stream_, take};
            stream_ += static_cast<uint64_t>(take);
            done += take;
            ++head_;
        }
        published_.store(head_, std::memory_order_release);
    }

    // Reader: hands every waiting slot to sink(left, right, n, gapBefore) in
    // order, gapBefore true where samples were dropped since the slot before.
    // Returns the slots drained.
    template <class Sink>
    int drain(Sink&& sink) {
        reader_.use("one thread reads the analyser's feed");
        const uint64_t head = published_.load(std::memory_order_acquire);
        int count = 0;
        for (; tail_local_ < head; ++tail_local_, ++count) {
            const size_t s = static_cast<size_t>(tail_local_ % slots_.size());
            const Slot slot = slots_[s];
            const bool gap = slot.start != expected_;
            expected_ = slot.start + static_cast<uint64_t>(slot.frames);
            const float* l = slotSamples(s);
            sink(l, l + slotFrames_, slot.frames, gap);
        }
        tail_.store(tail_local_, std::memory_order_release);
        return count;
    }

    // Samples a channel dropped because the ring was full (any thread).
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    void handOverWriter() { writer_.handOver(); }
    void handOverReader() { reader_.handOver(); }

private:
    struct Slot {
        uint64_t start = 0;  // the slot's first sample in the stream
        int frames = 0;
    };

    float* slotSamples(size_t s) { return samples_.data() + s * static_cast<size_t>(slotFrames_) * 2; }

    std::vector<Slot> slots_;
    int slotFrames_;
    std::vector<float> samples_;  // per slot: slotFrames left, then slotFrames right
    uint64_t head_ = 0;           // writer only: slots written
    uint64_t stream_ = 0;         // writer only: samples a channel pushed, dropped ones too
    uint64_t tail_local_ = 0;     // reader only: slots read
    uint64_t expected_ = 0;       // reader only: where the next slot should start
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
    contracts::SingleThreadUse writer_, reader_;
};

// Drains `feed` into `analyser`, starting its history again at every gap.
template <class Analyser>
int drainInto(AnalyserFeed& feed, Analyser& analyser) {
    return feed.drain([&](const float* l, const float* r, int n, bool gap) {
        if (gap) analyser.restartHistory();
        analyser.feed(l, r, n);
    });
}

}  // namespace scopelab
