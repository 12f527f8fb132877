#include "measure/sweep_run.h"

#include <algorithm>

namespace scopelab {
namespace {

// Silence captured where a row names no work buffer.
constexpr int32_t kSilenceLength = 256;
const float kSilence[kSilenceLength] = {};

}  // namespace

SweepRun::SweepRun(const SweepPlan& plan) : plan_(plan), generator_(plan), capture_(plan.captureLength()) {}

void SweepRun::run(const float* returning, float* out, int32_t n) {
    if (n <= 0) return;
    blockStart_ = clock_;
    clock_ += n;
    int state = state_.load(std::memory_order_acquire);
    if (state == kArmed) {
        generator_.restart();
        touched_ = false;
        begun_.fetch_add(1, std::memory_order_relaxed);
        state_.store(kRunning, std::memory_order_relaxed);
        state = kRunning;
    }
    if (state != kRunning || captured_) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    // Taken before the sweep is written: the row may write the buffer it reads.
    if (returning) {
        capture_.take(returning, n);
    } else {
        for (int32_t done = 0; done < n; done += kSilenceLength) capture_.take(kSilence, std::min(kSilenceLength, n - done));
    }
    generator_.fill(out, n);
    captured_ = capture_.complete();
}

void SweepRun::endBlock(uint32_t dropouts, int32_t back) {
    const bool running = state_.load(std::memory_order_relaxed) == kRunning;
    if (dropouts > 0) {
        // The dropout lies in this block, or up to `back` samples before it:
        // in the pass under way (or completed in this block), and in the one
        // completed before if the samples it may lie in reach back into it.
        if (running) touched_ = true;
        if (lastNumber_ > 0 && blockStart_ - std::max(back, 0) < lastEnd_ &&
            lastNumber_ > lateTouched_.load(std::memory_order_relaxed))
            lateTouched_.store(lastNumber_, std::memory_order_release);
    }
    if (running && captured_) {
        captured_ = false;
        lastNumber_ = begun_.load(std::memory_order_relaxed);
        lastEnd_ = clock_;
        state_.store(kDone, std::memory_order_release);
    }
}

void SweepRun::nextPass() {
    if (!passReady()) return;
    capture_.restart();
    state_.store(kArmed, std::memory_order_release);
}

}  // namespace scopelab
