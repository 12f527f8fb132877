#pragma once
// A stream's frames counted against the steady clock, to catch a path that
// drops or repeats whole periods without a word (ALSA's JACK plugin does):
// each callback's offset is its time less the time its frames were due.
// The lowest offset of the second half of the first second is the base. When the lowest
// offset of the last kRecent callbacks stays more than three quarters of a
// period above the base, the stream delivered fewer frames than the time
// that passed (periods lost); when one callback comes that far below it,
// more (periods repeated). Either is counted in whole periods, and the base
// moves with it. A late callback alone is no slip, nor a stretch of late
// ones shorter than kRecent callbacks: the callbacks after them catch up
// (a busy machine makes such stretches; no device buffer holds kRecent
// periods, so a stretch that long lost its frames). Every kWindow callbacks the base follows a small drift of the
// device's clock (the window's lowest offset within a quarter period).
//
// Thread safety: reset() while no stream runs; tick() on the stream's thread
// only, where it never waits or allocates. slips() and slipEvents() any thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace scopelab {

class ClockWatch {
public:
    static constexpr int kRecent = 32;
    static constexpr int kWindow = 64;

    void reset(double rate) {
        rate_ = rate;
        frames_ = 0;
        started_ = false;
        warmed_ = false;
        based_ = false;
        base_ = 0;
        count_ = 0;
        windowLowest_ = std::numeric_limits<double>::infinity();
        windowCount_ = 0;
    }

    // One callback of `frames` at `seconds` on the steady clock; returns the
    // periods found lost or repeated at this callback (0 for none).
    uint64_t tick(uint32_t frames, double seconds) {
        if (!(rate_ > 0) || frames == 0) return 0;
        if (!started_) {
            started_ = true;
            start_ = seconds;
        }
        const double offset = (seconds - start_) - static_cast<double>(frames_) / rate_;
        frames_ += frames;
        const double period = static_cast<double>(frames) / rate_;
        recent_[static_cast<size_t>(count_ % kRecent)] = offset;
        ++count_;
        if (!based_) {
            // The second half of the first second: a stream's first
            // callbacks come as its start makes them.
            const double since = seconds - start_;
            if (since < 0.5) return 0;
            base_ = warmed_ ? std::min(base_, offset) : offset;
            warmed_ = true;
            if (since >= 1.0 && count_ >= 2 * kRecent) based_ = true;
            return 0;
        }
        uint64_t slipped = 0;
        const double lowest = *std::min_element(recent_.begin(), recent_.end());
        if (lowest > base_ + 0.75 * period) {
            const double periods = std::round((lowest - base_) / period);
            slipped = static_cast<uint64_t>(std::clamp(periods, 1.0, 1e6));
            base_ += static_cast<double>(slipped) * period;
        } else if (offset < base_ - 0.75 * period) {
            const double periods = std::round((base_ - offset) / period);
            slipped = static_cast<uint64_t>(std::clamp(periods, 1.0, 1e6));
            base_ -= static_cast<double>(slipped) * period;
        }
        windowLowest_ = std::min(windowLowest_, offset);
        if (++windowCount_ >= kWindow) {
            if (std::fabs(windowLowest_ - base_) < 0.25 * period) base_ = windowLowest_;
            windowLowest_ = std::numeric_limits<double>::infinity();
            windowCount_ = 0;
        }
        if (slipped > 0) {
            slips_.fetch_add(slipped, std::memory_order_relaxed);
            foundLateBy_.store(static_cast<double>(kRecent + 1) * period, std::memory_order_relaxed);
            slipEvents_.fetch_add(1, std::memory_order_relaxed);
        }
        return slipped;
    }

    // Stream thread: the device reported an xrun of its own; the offsets are
    // taken anew (a second without slips counted) so it is not counted twice.
    void rebase() { based_ = false, warmed_ = false, started_ = false, frames_ = 0, count_ = 0; }

    // Stream thread: one callback of `frames` now.
    uint64_t tick(uint32_t frames) {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return tick(frames, now);
    }

    // The periods found lost or repeated, and the callbacks that found them
    // (one slip however many periods it spans).
    uint64_t slips() const { return slips_.load(std::memory_order_relaxed); }
    uint64_t slipEvents() const { return slipEvents_.load(std::memory_order_relaxed); }
    // How far back (seconds) the last slip found may lie: lost periods show
    // only once kRecent callbacks stayed behind, so the loss came that many
    // callbacks (and one) before it was found.
    double foundLateBySeconds() const { return foundLateBy_.load(std::memory_order_relaxed); }

private:
    double rate_ = 0;
    uint64_t frames_ = 0;
    bool started_ = false, warmed_ = false, based_ = false;
    double start_ = 0, base_ = 0;
    uint64_t count_ = 0;
    std::array<double, kRecent> recent_{};
    double windowLowest_ = std::numeric_limits<double>::infinity();
    int windowCount_ = 0;
    std::atomic<uint64_t> slips_{0};
    std::atomic<double> foundLateBy_{0};
    std::atomic<uint64_t> slipEvents_{0};
};

}  // namespace scopelab
