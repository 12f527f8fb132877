#pragma once
// What a stream's callbacks looked like, for finding where the time goes:
// every callback's time (steady clock), its frames and, for an output stream,
// how many frames waited in the output FIFO when it came. The stream's thread
// records into a fixed ring (the newest kCapacity callbacks); the scheduling
// policy and priority the thread actually runs with are taken on the first
// callback. summarize() turns a copy into figures: each callback's lateness
// against the frames counted (the device's clock), back-to-back callbacks,
// the FIFO's lowest and highest fill.
//
// Thread safety: record() and noteScheduling() on the stream's thread only,
// where they never wait or allocate; reset() while no stream runs. copy()
// and the atomics on any thread: copy() read while the stream runs may hold
// a torn entry at the ring's edge, so figures are taken after the stream
// stopped (stop() returning orders the last record before the read).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scopelab {

struct StreamTick {
    int64_t nanoseconds = 0;  // steady clock
    uint32_t frames = 0;
    int32_t fill = -1;        // output: frames waiting in the FIFO; input: -1
    uint32_t events = 0;      // the stream_events below that this callback counted
};

namespace stream_events {
inline constexpr uint32_t kUnderrun = 1;       // output: the FIFO could not fill the period
inline constexpr uint32_t kOverflow = 2;       // output: frames dropped; input: the device overran
inline constexpr uint32_t kDeviceXrun = 4;     // the device or server itself reported an xrun
inline constexpr uint32_t kClockSlip = 8;      // frames against the clock: periods lost or repeated
}  // namespace stream_events

struct TimelineSummary {
    size_t callbacks = 0;
    double rate = 0;
    // Lateness of a callback: its time less the time its frames were due at,
    // counted from the earliest callback (so the earliest is 0).
    double maxLatenessMs = 0, p999LatenessMs = 0;
    // Time between two callbacks, and how many came within a tenth of a period
    // of the one before (a burst: the thread woke late and caught up).
    double maxGapMs = 0, periodMs = 0;
    size_t backToBack = 0;
    size_t underruns = 0, overflows = 0, deviceXruns = 0, clockSlips = 0;  // callbacks that counted each event
    int32_t minFill = -1, maxFill = -1;  // after the first second; -1: input or no figures
    int policy = -1, priority = 0;       // sched policy (SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2)

    // One line: "N callbacks of F frames, lateness max X ms (99.9% Y), ..."
    std::string line() const;
};

class StreamTimeline {
public:
    static constexpr size_t kCapacity = size_t{1} << 17;

    StreamTimeline() : ring_(std::make_unique<StreamTick[]>(kCapacity)) {}

    // Stream thread.
    void record(uint32_t frames, int32_t fill, uint32_t events);
    void noteScheduling();

    // While no stream runs: forgets what was recorded (a new stream begins).
    void reset(double rate);

    // Any thread: the recorded callbacks, oldest first.
    std::vector<StreamTick> copy() const;
    double rate() const { return rate_.load(std::memory_order_relaxed); }
    int policy() const { return policy_.load(std::memory_order_relaxed); }
    int priority() const { return priority_.load(std::memory_order_relaxed); }

    TimelineSummary summarize() const;

private:
    std::unique_ptr<StreamTick[]> ring_;
    std::atomic<uint64_t> written_{0};
    std::atomic<double> rate_{0};
    std::atomic<int> policy_{-1}, priority_{0};
};

// Figures of `ticks` of a stream at `rate` frames a second.
TimelineSummary summarizeTicks(const std::vector<StreamTick>& ticks, double rate);

}  // namespace scopelab
