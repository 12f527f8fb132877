/*
 * Turns a block of samples into decibel levels with FFTW. The constructor prepares one set of
 * window, buffers and plan per length, stored under the length's base-2 logarithm, and levels()
 * picks its set by that index. Calls reuse those buffers, so they must not overlap.
 */
#include "views/spectrum_transform.h"

#include <fftw3.h>

#include <mutex>

#include <cmath>
#include <numbers>

#include "filters/fftw_planner.h"

namespace scopelab {

struct SpectrumTransform::Size {
    int n = 0;
    float* window = nullptr;
    float* input = nullptr;
    fftwf_complex* output = nullptr;
    fftwf_plan plan = nullptr;
};

SpectrumTransform::SpectrumTransform() {
    const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
    for (int m = kMinLog2; m <= kMaxLog2; ++m) {
        auto* s = new Size;
        s->n = 1 << m;
        s->window = fftwf_alloc_real(static_cast<size_t>(s->n));
        s->input = fftwf_alloc_real(static_cast<size_t>(s->n));
        s->output = fftwf_alloc_complex(static_cast<size_t>(s->n / 2 + 1));
        for (int k = 0; k < s->n; ++k) {
            s->window[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / s->n)));
        }
        // The plan is tied to these two arrays, so levels() must write its windowed samples into
        // input before executing.
        s->plan = fftwf_plan_dft_r2c_1d(s->n, s->input, s->output, FFTW_ESTIMATE);
        sizes_[static_cast<size_t>(m)] = s;
    }
}

SpectrumTransform::~SpectrumTransform() {
    const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
    for (Size* s : sizes_) {
        // Slots 0 and 1, below kMinLog2, stay null.
        if (!s) continue;
        fftwf_destroy_plan(s->plan);
        fftwf_free(s->window);
        fftwf_free(s->input);
        fftwf_free(s->output);
        delete s;
    }
}

bool SpectrumTransform::levels(const float* d, int m, float* dB) {
    if (m < kMinLog2 || m > kMaxLog2) return false;
    Size& s = *sizes_[static_cast<size_t>(m)];
    for (int k = 0; k < s.n; ++k) s.input[k] = d[k] * s.window[k];
    fftwf_execute(s.plan);
    for (int j = 1; j < s.n / 2; ++j) {
        // Doubling offsets the window's mean of 0.5; nothing divides by n, so a unit cosine
        // centred on a bin gives n/2: 512, about 54.2 dB, for n = 1024. A zero bin gives minus
        // infinity.
        const float re = 2.0f * s.output[j][0];
        const float im = 2.0f * s.output[j][1];
        dB[j] = 20.0f * std::log10(std::sqrt(re * re + im * im));
    }
    return true;
}

}  // namespace scopelab
