#pragma once
// An output card's pacing: the blocks pushed at the card's rate (converted to
// the device's rate when it runs at another) wait in a lock-free FIFO for
// the device's periods. A period the FIFO cannot fill plays silence for what
// is missing (an underrun); when more than one block beyond the period waits,
// the oldest frames are dropped so the latency stays short (an overflow), as
// is a block that does not fit into the FIFO at all. Underruns count only once
// a whole period has been there, not while the converters fill at the start.
// Each period also hands a silent block to the sink for every block period it
// completes, so that an output card can drive the block cycle on its own.
//
// Thread safety: prepare() on the GUI thread while no stream runs and nothing
// pushes; push() from one pushing thread at a time; period() and
// deviceUnderflow() on the stream's thread. Neither side ever waits: the FIFO
// and every buffer are allocated by prepare(). The counters are atomics that
// any thread may read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/block_sink.h"
#include "audio/frame_fifo.h"
#include "audio/stereo_resampler.h"

namespace scopelab {

class OutputPacer {
public:
    // Blocks of `blockFrames` at `cardRate` played at `deviceRate`; empties
    // the FIFO (the counters stay). False when no converter can be made for
    // the two rates.
    bool prepare(size_t blockFrames, double cardRate, double deviceRate);
    bool resampling() const { return resampler_ != nullptr; }
    // Device-rate frames kept beyond one period (one block at the device's rate).
    size_t limitFrames() const { return limit_; }
    size_t fifoCapacity() const { return fifo_ ? fifo_->capacity() : 0; }

    // Pushing thread: n frames at the card's rate.
    void push(const float* left, const float* right, size_t n);

    // Stream thread: fills one period of `frames` frames in `channels` buffers
    // (one or two).
    void period(float* const* out, int channels, size_t frames, BlockSink& sink);
    // Stream thread: the device itself ran dry (an xrun of the sound server or
    // driver); counted as an underrun once the stream was primed.
    void deviceUnderflow();

    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t overflows() const { return overflows_.load(std::memory_order_relaxed); }

private:
    void store(const float* left, const float* right, size_t n);

    size_t block_ = 0;
    double cardRate_ = 0, deviceRate_ = 0;
    std::unique_ptr<FrameFifo> fifo_;              // device-rate frames
    size_t limit_ = 0;                             // frames kept beyond one device period
    std::unique_ptr<float[]> silenceLeft_, silenceRight_;  // the silent block for the sink
    size_t pieceFrames_ = 0;
    std::unique_ptr<float[]> discard_;             // a mono device's right channel
    std::unique_ptr<StereoResampler> resampler_;   // card to device rate
    double periodCredit_ = 0;                      // card-rate frames towards the next block
    bool primed_ = false;                          // a whole period has been there
    std::atomic<uint64_t> underruns_{0}, overflows_{0};
};

}  // namespace scopelab
