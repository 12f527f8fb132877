#pragma once
// Fractional-octave smoothing of a power spectrum on the FFT's bins, 1/1 to
// 1/48 octave. The smoothed density at f is the mean of the spectrum over the
// band [f / a, f a], a = 2^(1/(2N)), taken as a density that is constant over
// each bin's width and weighted by g^(-1/2):
//
//   S(f) = integral of P(g) g^(-1/2) dg / integral of g^(-1/2) dg  over the band.
//
// The mean keeps a flat spectrum flat. The weight g^(-1/2) makes the kernel
// symmetric in f and g, so every input frequency is spread over the outputs
// with a total weight of exactly 1: the integral of the smoothed power
// density equals the unsmoothed one. (With equal weights the total would be
// 2 ln a / (a - 1/a), 0.09 dB short at 1/1 octave.) Each bin's output is the
// mean of S over the bin's width, in closed form, so the outputs keep the
// integral exactly too (a value at the bin's centre alone would miss it by up
// to 0.05 dB where a band spans a few bins); where a band reaches half the
// rate its top is cut there and the value at the bin's centre stands for the
// bin.
//
// Each output costs O(1) from running sums in double: a bin's width falls
// into at most five pieces on which f a and f / a each stay within one bin,
// and the pieces of the current fraction are kept, so a new fraction costs
// one pass to find them. The sums round to about 1e-16 of the spectrum's
// total power, so smoothed levels more than some 150 dB below the total are
// not resolved.
//
// Thread safety: one thread at a time; construction allocates, smooth() does not.

#include <cstdint>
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
    // One piece [u, v] of a bin's width: f a lies in bin `hi` and f / a in bin `lo`.
    struct Piece {
        int32_t hi = 0, lo = 0;
        double rootSpan = 0;  // 2 (sqrt(v) - sqrt(u)) / c
        double span = 0;      // 2 (v - u) / c
    };

    void plan(int fraction);
    int binOf(double x) const;
    // The g^(-1/2)-weighted integral of the spectrum from 0 to x bins.
    double integralTo(double x, const float* power) const;

    int bins_;
    int planned_ = 0;                // the fraction the pieces are for (0: none)
    double a_ = 1;
    int centreFrom_ = 0;             // bins from here on take the value at their centre
    std::vector<Piece> pieces_;      // at most 5 a bin, bin after bin
    std::vector<int32_t> firstPiece_;  // bins_ + 1 offsets into pieces_
    std::vector<double> below_;      // below_[j]: the weighted integral up to bin j's lower edge
    std::vector<double> edgeWeight_; // edgeWeight_[j]: the weight from 0 to bin j's lower edge
};

}  // namespace scopelab
