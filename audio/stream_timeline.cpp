/*
 * Records one tick per callback in a ring and turns the ticks into timing and fill statistics.
 * record() fills a slot and then publishes it through the count in written_; copy() reads that
 * count first and lists the ticks from oldest to newest. summarize() passes the copy to
 * summarizeTicks() and adds the scheduling that noteScheduling() stored.
 */
#include "audio/stream_timeline.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace scopelab {

void StreamTimeline::record(uint32_t frames, int32_t fill, uint32_t events) {
    const uint64_t n = written_.load(std::memory_order_relaxed);
    StreamTick& t = ring_[n % kCapacity];
    t.nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    t.frames = frames;
    t.fill = fill;
    t.events = events;
    // The release pairs with the acquire in copy(): a reader that sees n + 1 also sees the fields
    // written above.
    written_.store(n + 1, std::memory_order_release);
}

// Has to run on the thread whose scheduling is wanted, since it asks about the caller. If the
// query fails, the stored values stay as they were.
void StreamTimeline::noteScheduling() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
    priority_.store(param.sched_priority, std::memory_order_relaxed);
    policy_.store(policy, std::memory_order_relaxed);
}

void StreamTimeline::reset(double rate) {
    // The ring needs no clearing, because copy() reads only slots below the count. A policy of -1
    // prints as "unknown" in line().
    written_.store(0, std::memory_order_relaxed);
    rate_.store(rate, std::memory_order_relaxed);
    policy_.store(-1, std::memory_order_relaxed);
    priority_.store(0, std::memory_order_relaxed);
}

std::vector<StreamTick> StreamTimeline::copy() const {
    const uint64_t n = written_.load(std::memory_order_acquire);
    // Once the ring has wrapped, only the last kCapacity ticks remain: a count of kCapacity + 5
    // starts at tick 5.
    const uint64_t first = n > kCapacity ? n - kCapacity : 0;
    std::vector<StreamTick> out;
    out.reserve(static_cast<size_t>(n - first));
    for (uint64_t i = first; i < n; ++i) out.push_back(ring_[i % kCapacity]);
    return out;
}

TimelineSummary StreamTimeline::summarize() const {
    TimelineSummary s = summarizeTicks(copy(), rate());
    s.policy = policy();
    s.priority = priority();
    return s;
}

TimelineSummary summarizeTicks(const std::vector<StreamTick>& ticks, double rate) {
    TimelineSummary s;
    s.callbacks = ticks.size();
    s.rate = rate;
    // Without two ticks and a positive rate there is nothing to measure against, so only the tick
    // count and the rate are filled in. The negated test also catches NaN.
    if (ticks.size() < 2 || !(rate > 0)) return s;
    // Lateness against the frames counted: a callback's time less the time
    // its frames were due, relative to the earliest such difference.
    std::vector<double> late;
    late.reserve(ticks.size());
    double frames = 0, earliest = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const double t = static_cast<double>(ticks[i].nanoseconds - ticks[0].nanoseconds) * 1e-9;
        const double d = t - frames / rate;
        late.push_back(d);
        earliest = i == 0 ? d : std::min(earliest, d);
        // Added after the difference is taken, so a tick is due when the frames before it have
        // played. At 48000 Hz with 480 frames, ticks at 0, 9 and 20 ms differ from their due times
        // by 0, -1 and 0 ms, which gives a lateness of 1, 0 and 1 ms.
        frames += ticks[i].frames;
    }
    for (double& d : late) d = (d - earliest) * 1000.0;
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    s.maxLatenessMs = sorted.back();
    // Up to 1000 ticks this index is the last one and the value equals the maximum; with 2000
    // ticks it is 1998, the second largest.
    s.p999LatenessMs = sorted[std::min(sorted.size() - 1, static_cast<size_t>(0.999 * static_cast<double>(sorted.size())))];
    s.periodMs = 1000.0 * static_cast<double>(ticks[0].frames) / rate;
    // The first second is left out of the fill range, though its events are still counted.
    const int64_t skipUntil = ticks[0].nanoseconds + 1000000000;
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double gap = static_cast<double>(ticks[i].nanoseconds - ticks[i - 1].nanoseconds) * 1e-6;
        s.maxGapMs = std::max(s.maxGapMs, gap);
        // Back to back means a gap under a tenth of the previous callback's duration: below 1 ms
        // after 480 frames at 48000 Hz.
        if (gap < 0.1 * 1000.0 * static_cast<double>(ticks[i - 1].frames) / rate) ++s.backToBack;
    }
    for (const StreamTick& t : ticks) {
        if (t.events & stream_events::kUnderrun) ++s.underruns;
        if (t.events & stream_events::kOverflow) ++s.overflows;
        if (t.events & stream_events::kDeviceXrun) ++s.deviceXruns;
        if (t.events & stream_events::kClockSlip) ++s.clockSlips;
        // A negative fill is no measurement; letting it through would also make minFill look unset
        // in the next line.
        if (t.fill < 0 || t.nanoseconds < skipUntil) continue;
        s.minFill = s.minFill < 0 ? t.fill : std::min(s.minFill, t.fill);
        s.maxFill = std::max(s.maxFill, t.fill);
    }
    return s;
}

std::string TimelineSummary::line() const {
    // Indexed by the policy number, which on Linux is 0, 1 and 2 for these three; other values
    // print as "unknown".
    const char* names[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR"};
    const std::string sched = policy >= 0 && policy <= 2 ? std::string(names[policy]) + " " + std::to_string(priority)
                                                         : "unknown";
    char text[400];
    std::snprintf(text, sizeof text,
                  "%zu callbacks (period %.2f ms), lateness max %.2f ms (99.9%% %.2f ms), longest gap %.2f ms, "
                  "%zu back to back, FIFO fill %d..%d frames, %zu underruns, %zu overflows, %zu device xruns, %zu clock slips, %s",
                  callbacks, periodMs, maxLatenessMs, p999LatenessMs, maxGapMs, backToBack, minFill, maxFill,
                  underruns, overflows, deviceXruns, clockSlips, sched.c_str());
    return text;
}

}  // namespace scopelab
