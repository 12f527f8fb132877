#pragma once
// One windowed real FFT (FFTW, single precision) of a fixed length, giving
// each bin's power on the dBFS scale: a sine of amplitude A whose frequency
// is a bin's centre reads A^2 there (10 log10 of it is its level in dBFS),
// and a constant D reads D^2 in bin 0.
//
// Thread safety: construction and destruction plan under fftwPlannerMutex()
// and allocate, so they never run on the audio thread; power() neither
// allocates nor locks, one call at a time per object.

#include "analysis/analysis_window.h"

struct fftwf_plan_s;

namespace scopelab {

class FrameTransform {
public:
    static constexpr int kMinLength = 256;
    static constexpr int kMaxLength = 65536;
    static bool validLength(int n) { return n >= kMinLength && n <= kMaxLength && (n & (n - 1)) == 0; }

    // n must be validLength().
    FrameTransform(int n, AnalysisWindow window);
    ~FrameTransform();
    FrameTransform(const FrameTransform&) = delete;
    FrameTransform& operator=(const FrameTransform&) = delete;

    int length() const { return n_; }
    int bins() const { return n_ / 2 + 1; }
    AnalysisWindow window() const { return window_; }
    const float* windowSamples() const { return window_samples_; }

    // power[0 .. bins()-1] of the n samples at `samples`.
    void power(const float* samples, float* power);

private:
    int n_;
    AnalysisWindow window_;
    float* window_samples_ = nullptr;
    float* input_ = nullptr;
    float (*output_)[2] = nullptr;
    fftwf_plan_s* plan_ = nullptr;
    float interiorScale_ = 0;  // (2 / sum w)^2
    float edgeScale_ = 0;      // (1 / sum w)^2, for bin 0 and bin n/2
};

}  // namespace scopelab
