#pragma once
// The windowed transform of the spectrum view: a periodic Hann window and a real
// FFT (FFTW, single precision) for every power-of-two length from 4 to 2048.
// Plans, windows and work arrays are made once, at construction, so levels()
// never allocates or plans.
//
// Thread safety: construction and destruction plan under fftwPlannerMutex()
// (FFTW's planner is not thread-safe) and never happen on the audio thread;
// levels() may run on another thread (the audio thread), one call at a time,
// and takes no lock.

#include <array>
#include <cstdint>

namespace scopelab {

class SpectrumTransform {
public:
    static constexpr int kMinLog2 = 2;
    static constexpr int kMaxLog2 = 11;

    SpectrumTransform();
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform&) = delete;
    SpectrumTransform& operator=(const SpectrumTransform&) = delete;

    // For n = 2^m samples of d (kMinLog2 <= m <= kMaxLog2): dB[j] = 20 log10 |X[j]|
    // for j = 1 .. n/2 - 1, where X[j] = 2 * sum_k d[k] w[k] e^(-2 pi i j k / n)
    // and w[k] = 0.5 (1 - cos(2 pi k / n)). dB[0] is left alone. Returns false
    // (and computes nothing) for other m.
    bool levels(const float* d, int m, float* dB);

private:
    struct Size;
    std::array<Size*, kMaxLog2 + 1> sizes_{};
};

}  // namespace scopelab
