#pragma once
// One sweep measurement's share of the audio thread: the generator that
// sends the sweep and the capture that takes the returning buffer in step
// with it, pass after pass. A pass is the sweep and its tail; when one is
// complete the port sends silence until the thread that analyses the passes
// has taken it and asks for the next (nextPass). A pass during which the
// cards counted a dropout is marked touched, so that it is never
// deconvolved as if it were whole. The cards find some dropouts late (up to
// `back` samples before the block that reports them): one that reaches back
// into the pass completed last, once it has been handed over, marks that
// pass by its number (lateTouched()), as the precise detector flags the
// points of a sweep it handed over already.
//
// Thread safety: made off the audio thread (it allocates the sweep and the
// capture). run() and endBlock() are the audio thread's (engine/sweep_port.h);
// they never allocate, lock or wait. passReady(), passTouched(), pass() and
// nextPass() belong to one other thread. The hand-off is one atomic state:
// armed (set by the other thread with release, after the capture was
// restarted), running (the audio thread's), done (set by the audio thread
// with release once the pass and its touched flag are written); the other
// thread reads the pass only after it saw done (acquire). The number of the
// pass touched late is one more atomic (the audio thread stores it with
// release); the samples' clock and the passes' ends are the audio thread's.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/sweep_port.h"
#include "measure/exponential_sweep.h"
#include "measure/sweep_capture.h"

namespace scopelab {

class SweepRun final : public SweepPort {
public:
    explicit SweepRun(const SweepPlan& plan);

    void run(const float* returning, float* out, int32_t n) override;
    void endBlock(uint32_t dropouts, int32_t back) override;

    // True once a pass is complete and waits to be taken.
    bool passReady() const { return state_.load(std::memory_order_acquire) == kDone; }
    // Only while passReady(): whether a dropout came during the pass, the
    // pass's samples, and its number (passes are numbered as they begin, from 1).
    bool passTouched() const { return touched_; }
    const std::vector<float>& pass() const { return capture_.samples(); }
    uint64_t passNumber() const { return begun_.load(std::memory_order_relaxed); }
    // Only while passReady(): the next pass begins with the next block.
    void nextPass();
    // The highest number of a pass a dropout found late touched after the
    // pass was complete (0: none); any time.
    uint64_t lateTouched() const { return lateTouched_.load(std::memory_order_acquire); }

    const SweepPlan& plan() const { return plan_; }
    // The sweep as it is sent (what the deconvolution divides by).
    const std::vector<float>& sent() const { return generator_.samples(); }

private:
    enum State : int { kArmed, kRunning, kDone };
    const SweepPlan plan_;
    SweepGenerator generator_;
    SweepCapture capture_;
    std::atomic<int> state_{kArmed};
    std::atomic<uint64_t> begun_{0};
    // Audio thread while running; read by the other thread after done.
    bool touched_ = false;
    bool captured_ = false;  // audio thread only: the pass was completed in this block
    // Audio thread only: the samples run so far and where this block began;
    // the pass completed last (its number, and the clock at its end).
    int64_t clock_ = 0, blockStart_ = 0;
    uint64_t lastNumber_ = 0;
    int64_t lastEnd_ = 0;
    std::atomic<uint64_t> lateTouched_{0};
};

}  // namespace scopelab
