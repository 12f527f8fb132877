#pragma once
// An output card's pacing: the blocks pushed at the card's rate (converted to
// the device's rate when it runs at another) wait in a lock-free FIFO for
// the device's periods.
//
// The FIFO keeps a slack: frames beyond the period the device takes, so the
// block cycle (driven by the input stream, whose callbacks come on their own
// thread in either order with the output's, and now and then late) may be
// late by that much without the device running dry. The device plays
// silence (not counted) until one period and the slack wait (and a push
// more when the pushes come on another thread, so the slack is there
// whichever callback comes first), then plays from the FIFO (pushed on the
// periods' own thread, whole blocks pushed before the first period, while
// the stream was joining a cycle already running, are skipped: they would
// stay on as latency). A period the
// FIFO cannot fill plays silence for what is missing and counts one
// underrun; the slack then grows by one block (up to its bound: evidence of
// a late cycle is the only reason to cost more latency), and the device
// plays silence while the fill settles: one period and the new slack, then
// kSettlePeriods more taken from the FIFO as if played, after which the
// lowest fill before a period of their second half is set to exactly the
// period and the slack (and the first fill's block more). What came late plays later, so the loop's delay
// moves (the precise detector measures it again).
// A period the FIFO cannot fill after the pushes' source stopped (the input
// card that drives the block cycle stopped while this stream plays on: the
// cards stop input first) is no dropout: it plays silence for what is
// missing, counts nothing, keeps the slack, and the device waits for a
// first fill again, as at its start; a device underflow meanwhile counts
// nothing either.
// Frames are dropped (an overflow) only when the FIFO's lowest fill over a
// whole window of periods stayed more than two blocks (or two periods, when
// longer) above what the first fill waits for (a
// steady excess, which only two clocks apart or a path that loses periods
// make), or when a push does not fit at all; a burst of pushes after a late
// output callback is no reason to drop.
// Pushed on another thread, a period and the push of the same device cycle
// come in either order (a sound server wakes both clients at once): the
// first fill and the settling count the fill without a push that came after
// the period before and within half a period of this one (this cycle's), so
// the push-to-play latency they choose is the same whichever came first. The
// fill then chosen is the pacer's latency, stated in latencyFrames().
// Each period also hands a silent block to the sink for every block period it
// completes, so that an output card can drive the block cycle on its own.
//
// Thread safety: prepare() on the GUI thread while no stream runs and nothing
// pushes; push() from one pushing thread at a time; period() and
// deviceUnderflow() on the stream's thread. Neither side ever waits: the FIFO
// and every buffer are allocated by prepare(). The counters and the slack are
// atomics that any thread may read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/block_sink.h"
#include "audio/frame_fifo.h"
#include "audio/stereo_resampler.h"

namespace scopelab {

// An output's slack in device frames: at first, the most it may grow to (at
// least the first), and whether the pushes come on another thread than the
// periods (then in either order with them: a slack of one block at the
// least). A JACK stream's pushes come in the same callback, before its
// output periods, and need none of it.
struct OutputSlack {
    size_t frames = 0, bound = 0;
    bool otherThread = false;
    // Device frames a push brings at once (the input's period); 0: one block.
    size_t pushFrames = 0;
};

class OutputPacer {
public:
    using Slack = OutputSlack;
    // Blocks of `blockFrames` at `cardRate` played at `deviceRate` with
    // `slack`; empties the FIFO (the counters stay). False when no converter
    // can be made for the two rates.
    bool prepare(size_t blockFrames, double cardRate, double deviceRate, Slack slack = {});
    bool resampling() const { return resampler_ != nullptr; }
    // One block at the device's rate.
    size_t deviceBlockFrames() const { return deviceBlock_; }
    // Device-rate frames kept beyond one period now, and the most they may grow to.
    size_t slackFrames() const { return slack_.load(std::memory_order_relaxed); }
    size_t slackBoundFrames() const { return slackBound_.load(std::memory_order_relaxed); }
    // The periods over which the lowest fill is watched before frames are dropped.
    static constexpr int kWindowPeriods = 64;
    // The periods taken (as silence) to settle the fill before playing.
    static constexpr int kSettlePeriods = 16;
    size_t fifoCapacity() const { return fifo_ ? fifo_->capacity() : 0; }
    // Stream thread: device-rate frames waiting now.
    size_t waitingFrames() const { return fifo_ ? fifo_->readableFrames() : 0; }

    // Pushing thread: n frames at the card's rate.
    void push(const float* left, const float* right, size_t n);

    // Stream thread: fills one period of `frames` frames in `channels` buffers
    // (one or two). `sourceRunning` false: the pushes' source stopped.
    void period(float* const* out, int channels, size_t frames, BlockSink& sink, bool sourceRunning = true);
    // Stream thread: the device itself ran dry (an xrun of the sound server or
    // driver); counted as an underrun once the stream was primed, unless the
    // last period found the pushes' source stopped.
    void deviceUnderflow();

    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t overflows() const { return overflows_.load(std::memory_order_relaxed); }
    // Any thread: the device frames waiting at a period (this cycle's push not
    // counted) that the first fill or the last settling chose; -1 while the
    // device has not played from the FIFO since.
    int64_t latencyFrames() const { return latency_.load(std::memory_order_relaxed); }

    // Tests: the steady clock in nanoseconds that stamps pushes and periods.
    using Clock = int64_t (*)();
    void setClock(Clock clock) { clock_ = clock; }

private:
    // The fill at a period without this cycle's push (see above).
    size_t fillWithoutThisCycle(size_t frames, int64_t now);
    void store(const float* left, const float* right, size_t n);
    static void silence(float* const* out, int channels, size_t from, size_t to);
    // A period before the device plays from the FIFO.
    // `available`: the fill without this cycle's push.
    void settle(size_t frames, size_t slack, size_t available);
    // Frames read or skipped from the FIFO, counted.
    size_t take(size_t n) {
        taken_ += n;
        return n;
    }

    size_t block_ = 0;
    double cardRate_ = 0, deviceRate_ = 0;
    std::unique_ptr<FrameFifo> fifo_;              // device-rate frames
    size_t deviceBlock_ = 0;
    std::atomic<size_t> slack_{0};                 // frames kept beyond one device period
    std::atomic<size_t> slackBound_{0};
    size_t lowest_ = SIZE_MAX;                     // the lowest fill of this window
    int windowPeriods_ = 0;
    std::unique_ptr<float[]> silenceLeft_, silenceRight_;  // the silent block for the sink
    size_t pieceFrames_ = 0;
    std::unique_ptr<float[]> discard_;             // a mono device's right channel
    std::unique_ptr<StereoResampler> resampler_;   // card to device rate
    double periodCredit_ = 0;                      // card-rate frames towards the next block
    bool primed_ = false;                          // the device plays from the FIFO
    bool fed_ = false;                             // it played from it once
    bool resettle_ = false;                        // after an underrun: settled before playing again
    bool sourceRunning_ = true;                    // as the last period found it
    size_t order_ = 0;                             // the push more the first fill waits for
    int settlePeriods_ = 0;                        // periods settled so far
    size_t settleLowest_ = 0;                      // their lowest fill
    int64_t owed_ = 0;                             // settled: > 0 frames to drop, < 0 silence to play
    std::atomic<uint64_t> underruns_{0}, overflows_{0};
    std::atomic<int64_t> latency_{-1};

    // The last pushes (pushing thread: written before their frames): when,
    // how many frames, and the frames written in all after each; `pushes_`
    // counts them. The period's side counts the frames it took.
    struct PushMark {
        std::atomic<int64_t> nanoseconds{0};
        std::atomic<uint64_t> frames{0}, total{0};
    };
    static constexpr size_t kMarks = 4;
    PushMark marks_[kMarks];
    std::atomic<uint64_t> pushes_{0};
    uint64_t written_ = 0;   // pushing thread
    uint64_t taken_ = 0;     // stream thread: frames read or skipped
    int64_t lastPeriod_ = -1;  // stream thread: when the period before came
    Clock clock_ = nullptr;
    int64_t now() const;
};

}  // namespace scopelab
