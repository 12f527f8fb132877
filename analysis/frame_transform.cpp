#include "analysis/frame_transform.h"

#include <fftw3.h>

#include <mutex>

#include "filters/fftw_planner.h"

namespace scopelab {

FrameTransform::FrameTransform(int n, AnalysisWindow window) : n_(n), window_(window) {
    const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
    window_samples_ = fftwf_alloc_real(static_cast<size_t>(n));
    input_ = fftwf_alloc_real(static_cast<size_t>(n));
    output_ = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fillWindow(window, n, window_samples_);
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += window_samples_[k];
    interiorScale_ = static_cast<float>(4.0 / (sum * sum));
    edgeScale_ = static_cast<float>(1.0 / (sum * sum));
    // FFTW_ESTIMATE: planning takes microseconds at every length, so a new
    // length never stalls the thread that asks for it (FFTW_MEASURE takes up
    // to seconds at 65536 for a few per cent less per frame).
    plan_ = fftwf_plan_dft_r2c_1d(n, input_, output_, FFTW_ESTIMATE);
}

FrameTransform::~FrameTransform() {
    const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
    fftwf_destroy_plan(plan_);
    fftwf_free(window_samples_);
    fftwf_free(input_);
    fftwf_free(output_);
}

void FrameTransform::power(const float* samples, float* power) {
    for (int k = 0; k < n_; ++k) input_[k] = samples[k] * window_samples_[k];
    fftwf_execute(plan_);
    const int last = n_ / 2;
    for (int j = 0; j <= last; ++j) {
        const float re = output_[j][0], im = output_[j][1];
        power[j] = (re * re + im * im) * (j == 0 || j == last ? edgeScale_ : interiorScale_);
    }
}

}  // namespace scopelab
