#pragma once
// The fundamental's least-squares fit over any stretch of a dwell, and the
// standard uncertainty of its result.
//
// A stretch keeps the sums of the returning input r against the in-phase
// tone I, the quadrature tone Q and a constant; any run of stretches adds up
// to the sums of the run, so a point's window can be chosen after its dwell
// (later, where the response had not settled or the tone had not yet come
// back) and split into parts whose fits are compared.
//
// The fit r = x0 I + x1 Q + x2 gives H = a - jb with a = x0 + x1 sin(delta)
// and b = x1 cos(delta), delta the tones' phase offset (cos(phi) and
// sin(phi + delta)). For white residual of variance s^2 the covariance of
// (x0, x1, x2) is s^2 M^-1, M the sums' Gram matrix; the uncertainty in dB
// and degrees is that covariance carried to the magnitude and the angle of H.
//
// Thread safety: plain values and pure functions; the detector calls them on
// the audio thread (they allocate nothing).

#include <cstdint>

namespace scopelab {

struct ToneSums {
    double n = 0;
    double ii = 0, qq = 0, iq = 0, i = 0, q = 0;
    double ri = 0, rq = 0, r = 0, rr = 0;

    ToneSums& operator+=(const ToneSums& o) {
        n += o.n, ii += o.ii, qq += o.qq, iq += o.iq, i += o.i, q += o.q;
        ri += o.ri, rq += o.rq, r += o.r, rr += o.rr;
        return *this;
    }
    // The samples [from, to) of one block.
    void add(const float* inPhase, const float* quadrature, const float* returning, int64_t from, int64_t to);
};

// The tones' shape: cos(phi) and sin(phi + delta), turning the way `cosine`'s
// sign says (cosine = cos(delta) with that sign).
struct ToneShape {
    double sine = 0, cosine = 1;
};

struct ToneFit {
    bool solved = false;
    double x[3] = {0, 0, 0};  // on I, Q and the constant
    double re = 0, im = 0;    // H = a - jb
    double meanSquare = 0;    // of what the fit leaves
    // (M / n)^-1: times s^2 / n, the covariance of (x0, x1, x2).
    double inverse[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// The fit of `sums`; unsolved when the Gram matrix (over n) has a
// determinant below `leastDeterminant` or the solution is not finite.
ToneFit fitTone(const ToneSums& sums, const ToneShape& shape, double leastDeterminant);

// The mean square of r - (x0 I + x1 Q + x2) over `sums`, from the sums alone.
double meanSquareAgainst(const ToneSums& sums, const double x[3]);

// The covariance of (a, b), H = a - jb, for the covariance `scale` times
// (M / n)^-1 of (x0, x1): a = x0 + x1 sin(delta), b = x1 cos(delta).
struct PartsCovariance {
    double aa = 0, ab = 0, bb = 0;
};
PartsCovariance partsCovariance(const ToneFit& fit, const ToneShape& shape, double scale);

struct ToneUncertainty {
    double db = 0, degrees = 0;
};

// The standard uncertainty of `fit`'s magnitude (dB) and angle (degrees) for
// a white residual of mean square `variance` over `n` samples, times
// `inflation` in variance; infinite where H is 0.
ToneUncertainty toneUncertainty(const ToneFit& fit, const ToneShape& shape, double variance, double n,
                                double inflation = 1.0);

// H2 relative to H1 in dB and degrees (the angle of H2 / H1 within ±180°).
ToneUncertainty toneDifference(double re1, double im1, double re2, double im2);

}  // namespace scopelab
