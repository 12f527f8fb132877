#pragma once
// The average of a channel's power spectra, frame by frame, in linear power:
//   Off          the latest frame;
//   Exponential  y += (1 - e^(-1/T)) (x - y), T the time constant in frames
//                (the first frame after a reset starts y);
//   Linear       the equal-weight mean of the first N frames after a reset;
//                count() is the fill (k of N) and at N the mean is complete
//                and stays until reset();
//   PeakHold     each bin's largest power since the reset.
//
// Thread safety: one thread at a time; construction allocates, add() and
// reset() do not.

#include <string_view>
#include <vector>

namespace scopelab {

enum class Averaging { Off, Exponential, Linear, PeakHold };

// The control's words: "off", "exp", "linear", "peak".
std::string_view averagingWord(Averaging averaging);
bool averagingFromWord(std::string_view word, Averaging& averaging);

class SpectrumAverage {
public:
    static constexpr int kMaxFrames = 10000;

    // frames: T or N, 1 .. kMaxFrames (the caller checks).
    SpectrumAverage(int bins, Averaging averaging, int frames);

    void add(const float* power);
    void reset();

    int bins() const { return static_cast<int>(power_.size()); }
    // All zero before the first frame.
    const float* power() const { return power_.data(); }
    // Frames in the average since the reset (Linear: at most N).
    int count() const { return count_; }
    int frames() const { return frames_; }
    Averaging averaging() const { return averaging_; }
    bool complete() const { return averaging_ == Averaging::Linear && count_ >= frames_; }

private:
    Averaging averaging_;
    int frames_;
    float expWeight_;
    int count_ = 0;
    std::vector<float> power_;
};

}  // namespace scopelab
