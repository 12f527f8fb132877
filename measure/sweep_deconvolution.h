#pragma once
// The impulse responses of a sweep: the capture's spectrum divided by the
// spectrum of the sweep as it was sent (its float samples), with a
// regularisation that only acts where the sweep has little energy, in two
// forms that differ below the start frequency:
// - `linear`, for the linear response: up to the start of the fade-out the
//   added term is 1e-10 of the sweep's strongest bin. Below the start
//   frequency the band stays open: the sweep still has energy there, and an
//   edge near the start would ring through a gate of a tenth of a second into
//   twice the start frequency;
// - `harmonics`, for the harmonic responses: 1e-10 from the start frequency
//   to the fade-out and 1e-4 below, so that what no harmonic holds (the
//   constant an even-order distortion adds while the sweep plays, a DC
//   offset) is not raised into their gates.
// From the fade-out's start up, both add 1e-4: noise there, where the sweep
// fades to nothing, is raised by at most 40 dB. The division is done in double precision over a transform length
// (2^a 3^b 5^c) at least as long as the capture, so the linear convolution of
// the sweep with a response that ends within the tail is undone exactly.
// Each result holds the linear response from sample 0 (the sweep's first
// sample) and the harmonic responses before it, wrapped round to the end.
// The transform is longer than the capture by the harmonics' reach
// (SweepPlan::harmonicReach), so that their gates lie after the capture's
// end, wrapped: what does not follow the sweep's own rise in frequency (the
// end of the sweep, a harmonic aliased above half the rate and coming back
// down) can only land there below the start frequency, which `harmonics`
// holds down.
//
// Thread safety: the constructor plans under the process-wide planner lock
// (filters/fftw_planner.h); one deconvolver is then used by one thread at a
// time, never the audio thread (it allocates and takes that lock to plan).

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "measure/exponential_sweep.h"
#include "measure/sweep_memory.h"

namespace scopelab {

struct SweepResponses {
    std::vector<double> linear;
    std::vector<double> harmonics;
};

class SweepDeconvolver {
public:
    SweepDeconvolver(const SweepPlan& plan, const std::vector<float>& sweep);
    ~SweepDeconvolver();
    SweepDeconvolver(const SweepDeconvolver&) = delete;
    SweepDeconvolver& operator=(const SweepDeconvolver&) = delete;

    int64_t transformLength() const { return length_; }

    // The responses of `capture` (the sweep's capture length of samples; a
    // shorter one is padded with zeros, a longer one cut): transformLength()
    // samples each.
    void deconvolve(const std::vector<double>& capture, SweepResponses& responses);

private:
    struct Plans;
    int64_t length_ = 0;
    int64_t captureLength_ = 0;
    std::vector<std::complex<double>> inverse_;  // conj(X) / (|X|^2 + e), one a bin
    // Below the start frequency: the harmonics' inverse over the linear one.
    std::vector<double> harmonicWeight_;
    std::unique_ptr<Plans> plans_;
};

}  // namespace scopelab
