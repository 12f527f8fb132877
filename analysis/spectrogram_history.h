#pragma once
// The spectrogram's data: rows of one channel's levels in dBFS over time,
// one row a frame, or the mean power of several frames where frames come
// faster than kMaxRowsPerSecond (small FFTs with overlap), so a row never
// stands for less than 10 ms. The rows are kept in a ring preallocated for
// at least `seconds` (60 by default) at the analyser's settings, 16 bits a
// level (steps of 0.01 dB from -320 to +320 dBFS; silence reads -320): at
// 75 % overlap that is 2 x rate levels a second, 46 MB for 60 s at 192000 Hz,
// whatever the FFT length. While held, frames are not kept (hold pauses the
// picture; the rows stay).
//
// Thread safety: one thread, the analysis thread (it listens to the
// Analyser on that thread). Construction allocates; frame(), hold and row()
// do not.

#include <cstdint>
#include <vector>

#include "analysis/analyser.h"

namespace scopelab {

class SpectrogramHistory : public FrameListener {
public:
    static constexpr double kMaxRowsPerSecond = 100;
    static constexpr float kFloorDb = -320.0f;

    // channel: 0 left, 1 right.
    SpectrogramHistory(const AnalyserSettings& settings, int channel, double seconds = 60.0);

    void frame(const float* left, const float* right, int bins) override;

    void setHold(bool hold);
    bool held() const { return hold_; }
    void clear();

    int bins() const { return bins_; }
    int capacity() const { return capacity_; }
    int rows() const { return rows_; }
    double rowSeconds() const { return rowSeconds_; }
    int framesPerRow() const { return framesPerRow_; }
    // The seconds the ring holds when full.
    double seconds() const { return capacity_ * rowSeconds_; }

    // Rows added since construction or the last clear(): row `age` is the
    // added() - 1 - age -th, a number that stays with the row as others come.
    uint64_t added() const { return added_; }

    // dB[0 .. bins-1] of the row `age` rows before the newest (0 newest, < rows()).
    void row(int age, float* dB) const;
    // dB[0 .. bins-1]: each bin's loudest of the `count` rows from `age` back
    // (ages age .. age + count - 1, all < rows(); count >= 1).
    void loudest(int age, int count, float* dB) const;

private:
    const int16_t* cellsOf(int age) const;

    int channel_;
    int bins_;
    int framesPerRow_;
    double rowSeconds_;
    int capacity_;
    std::vector<int16_t> cells_;  // capacity_ rows of bins_ levels, in 0.01 dB
    std::vector<float> sum_;      // the row being built, in power
    int inSum_ = 0;
    int next_ = 0;                // the ring's next row
    int rows_ = 0;
    uint64_t added_ = 0;
    bool hold_ = false;
};

}  // namespace scopelab
