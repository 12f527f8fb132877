#pragma once
// Fractional-octave smoothing of a power spectrum on the FFT's bins, 1/1 to
// 1/48 octave. Each bin k's smoothed power is the mean of the spectrum over
// the band [k / a, k a], a = 2^(1/(2N)), taken as a density that is constant
// over each bin's width and weighted by f^(-1/2):
//
//   S(k) = integral of P(f) f^(-1/2) df / integral of f^(-1/2) df  over the band.
//
// The mean keeps a flat spectrum flat. The weight f^(-1/2) makes the kernel
// symmetric between the band's centre and any frequency in it, so every input
// frequency is spread over the outputs with a total weight of exactly 1: the
// integral of the smoothed power density equals the unsmoothed one. (With
// equal weights the total would be 2 ln a / (a - 1/a), 0.09 dB short at 1/1
// octave.) Each bin's output is the mean of that smoothed density over the
// bin's width, in closed form, so the outputs keep the integral exactly too
// (a value at the bin's centre alone would miss it by up to 0.05 dB where a
// band spans a few bins); where a band reaches half the rate the value at the
// centre stands for the bin. Where the band is narrower than a bin the
// output is close to the bin's own
// power. Each output costs O(1) from running sums in double, so a frame's
// smoothing is linear in its bins; the sums round to about 1e-16 of the
// spectrum's total power, so smoothed levels more than some 150 dB below the
// total are not resolved.
//
// Thread safety: one thread at a time; construction allocates, smooth() does not.

#include <vector>

namespace scopelab {

class OctaveSmoothing {
public:
    static constexpr int kFinest = 48;

    explicit OctaveSmoothing(int bins);

    // out[0 .. bins-1] from power[0 .. bins-1], at 1/fraction octave
    // (1 .. kFinest; 0 copies). power and out may not overlap.
    void smooth(const float* power, int fraction, float* out);

    int bins() const { return bins_; }

private:
    // The f^(-1/2)-weighted integral of the spectrum from 0 to x bins.
    double integralTo(double x, const float* power) const;
    // The mean of the smoothed density over bin k's width, [k - 1/2, k + 1/2].
    double binMean(int k, double a, const float* power) const;
    int binOf(double x) const;

    int bins_;
    std::vector<double> below_;  // below_[j]: the weighted integral up to bin j's lower edge
};

}  // namespace scopelab
