#pragma once
// What returns while a sweep plays: SweepCapture keeps one pass (the sweep
// and its tail) of the captured channel, and SweepAverage adds whole passes
// up for the analysis, in double precision.
//
// Thread safety: a SweepCapture's storage is allocated in its constructor.
// take() is called by one thread (the audio thread): it copies into that
// storage and never allocates, locks or waits; the last sample it copies
// publishes the pass (release). Another thread reads samples() only after
// complete() has returned true (acquire), and calls restart() only while no
// take() can run (before the next pass is started). SweepAverage is a plain
// value used by one thread at a time, never the audio thread.

#include <atomic>
#include <cstdint>
#include <vector>

namespace scopelab {

class SweepCapture {
public:
    explicit SweepCapture(int64_t length);

    // Appends up to `frames` samples; those beyond the pass's length are ignored.
    void take(const float* block, int32_t frames);
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    void restart();

    int64_t length() const { return static_cast<int64_t>(samples_.size()); }
    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    int64_t position_ = 0;
    std::atomic<bool> complete_{false};
};

class SweepAverage {
public:
    explicit SweepAverage(int64_t length) : sum_(static_cast<size_t>(length), 0.0) {}

    // Adds a complete pass; one of another length is not added, and false
    // comes back.
    bool add(const std::vector<float>& pass);
    int32_t passes() const { return passes_; }
    // The mean of the passes added (zeros before the first).
    std::vector<double> mean() const;

private:
    std::vector<double> sum_;
    int32_t passes_ = 0;
};

}  // namespace scopelab
