/*
 * Recovers impulse responses by dividing the capture's spectrum by the sweep's, with a small term
 * in the divisor that keeps weak bins from blowing up. The constructor transforms the sweep once
 * and stores the per-bin inverse; each deconvolve() multiplies by it and transforms back twice,
 * once for the linear response and once with the bins below the start frequency held down for the
 * harmonics. Both steps work in the same buffers, so calls on one object must not overlap.
 */
#include "measure/sweep_deconvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "filters/fftw_planner.h"

namespace scopelab {
namespace {

// Fractions of the strongest bin's power, added to each bin's power in the divisor. A bin at 1e-4
// of the strongest keeps a gain of almost 1 with the first, but is halved by the second.
constexpr double kInBand = 1e-10;
constexpr double kOutOfBand = 1e-4;

}  // namespace

// One buffer of 2 (n/2 + 1) doubles, transformed in place both ways.
struct SweepDeconvolver::Plans {
    double* data = nullptr;
    double* other = nullptr;  // the harmonics' copy of the spectrum
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
    fftw_plan otherBackward = nullptr;

    // FFTW's planner is not thread-safe, so making and destroying plans takes the shared lock;
    // executing them does not need it.
    explicit Plans(int64_t n) {
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        const size_t size = static_cast<size_t>(2 * (n / 2 + 1));
        data = fftw_alloc_real(size);
        other = fftw_alloc_real(size);
        auto* spectrum = reinterpret_cast<fftw_complex*>(data);
        auto* otherSpectrum = reinterpret_cast<fftw_complex*>(other);
        forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), data, spectrum, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum, data, FFTW_ESTIMATE);
        otherBackward = fftw_plan_dft_c2r_1d(static_cast<int>(n), otherSpectrum, other, FFTW_ESTIMATE);
    }
    ~Plans() {
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_destroy_plan(otherBackward);
        fftw_free(data);
        fftw_free(other);
    }
    std::complex<double>* bins() { return reinterpret_cast<std::complex<double>*>(data); }
    std::complex<double>* otherBins() { return reinterpret_cast<std::complex<double>*>(other); }
};

SweepDeconvolver::SweepDeconvolver(const SweepPlan& plan, const std::vector<float>& sweep)
    : length_(sweepTransformLength(plan)),
      captureLength_(plan.captureLength()),
      plans_(std::make_unique<Plans>(length_)) {
    const size_t bins = static_cast<size_t>(length_ / 2 + 1);
    double* data = plans_->data;
    std::fill(data, data + 2 * bins, 0.0);
    std::copy(sweep.begin(), sweep.begin() + std::min<int64_t>(static_cast<int64_t>(sweep.size()), length_), data);
    fftw_execute(plans_->forward);

    const std::complex<double>* x = plans_->bins();
    double strongest = 0;
    for (size_t k = 0; k < bins; ++k) strongest = std::max(strongest, std::norm(x[k]));
    const double hzPerBin = static_cast<double>(plan.rate) / static_cast<double>(length_);
    // Where the fade-out begins: above it the sweep weakens fast towards the
    // stop frequency, and what returns there is mostly noise.
    const double top = plan.stopHz * std::exp2(-static_cast<double>(plan.fadeOut) /
                                               (plan.rateSeconds * std::numbers::ln2 * plan.rate));
    inverse_.resize(bins);
    for (size_t k = 0; k < bins; ++k) {
        const double hz = static_cast<double>(k) * hzPerBin;
        const double e = strongest * (hz <= top ? kInBand : kOutOfBand);
        // The transforms are unnormalised: 1/n here gives the responses their scale.
        inverse_[k] = std::conj(x[k]) / ((std::norm(x[k]) + e) * static_cast<double>(length_));
        // Multiplying by this ratio swaps the divisor's small term for the larger one: a bin with
        // no sweep power gets 1e-10 / 1e-4 = 1e-6. These bins are a run from bin 0, so the
        // vector's index is the bin number.
        if (hz < plan.startHz)
            harmonicWeight_.push_back((std::norm(x[k]) + e) / (std::norm(x[k]) + strongest * kOutOfBand));
    }
}

SweepDeconvolver::~SweepDeconvolver() = default;

void SweepDeconvolver::deconvolve(const std::vector<double>& capture, SweepResponses& responses) {
    const size_t bins = inverse_.size();
    double* data = plans_->data;
    const size_t used =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capture.size()), std::min(captureLength_, length_)));
    std::copy(capture.begin(), capture.begin() + static_cast<std::ptrdiff_t>(used), data);
    // The buffer still holds the previous call's output, so everything past the capture must be
    // cleared.
    std::fill(data + used, data + 2 * bins, 0.0);
    fftw_execute(plans_->forward);
    std::complex<double>* y = plans_->bins();
    for (size_t k = 0; k < bins; ++k) y[k] *= inverse_[k];
    std::complex<double>* h = plans_->otherBins();
    // Copied before the backward transform, which overwrites its spectrum in place.
    std::copy(y, y + bins, h);
    for (size_t k = 0; k < harmonicWeight_.size(); ++k) h[k] *= harmonicWeight_[k];
    fftw_execute(plans_->backward);
    fftw_execute(plans_->otherBackward);
    // The in-place buffer is longer than the response: for length 8 it has 10 doubles, and the
    // last 2 are padding.
    responses.linear.assign(data, data + length_);
    responses.harmonics.assign(plans_->other, plans_->other + length_);
}

}  // namespace scopelab
