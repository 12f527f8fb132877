/*
 * Solves a three-term least-squares fit from accumulated sums alone, so the samples are not needed
 * again once added. ToneSums::add reduces a block to ten sums, fitTone turns them into
 * coefficients, the response's real and imaginary parts and the residual, and toneUncertainty
 * carries the fit's inverse through partsCovariance to dB and degrees. The functions share no
 * state; a fit must be given the same shape in fitTone and afterwards.
 */
#include "measure/tone_fit.h"

#include <cmath>
#include <limits>

#include "measure/fit_sums.h"

namespace scopelab {

void ToneSums::add(const float* inPhase, const float* quadrature, const float* returning, int64_t from, int64_t to) {
    double s[fit_sums::kToneSums] = {};
    fit_sums::toneSums(fit_sums::Samples{inPhase, quadrature, returning, from, to}, false, s);
    // The order of s is a contract with fit_sums::toneSums: a changed index there would silently
    // swap terms here.
    ToneSums sums;
    sums.n = s[0], sums.ii = s[1], sums.qq = s[2], sums.iq = s[3], sums.i = s[4], sums.q = s[5];
    sums.ri = s[6], sums.rq = s[7], sums.r = s[8], sums.rr = s[9];
    *this += sums;
}

ToneFit fitTone(const ToneSums& s, const ToneShape& shape, double leastDeterminant) {
    ToneFit fit;
    // Three unknowns need at least three samples; the negated comparison also turns a NaN count
    // away.
    if (!(s.n >= 3)) return fit;
    // The Gram matrix over n, so that its determinant does not depend on the
    // stretch's length (a full turn of the tones gives 0.25).
    const double m[3][3] = {{s.ii / s.n, s.iq / s.n, s.i / s.n},
                            {s.iq / s.n, s.qq / s.n, s.q / s.n},
                            {s.i / s.n, s.q / s.n, 1.0}};
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(det > leastDeterminant)) return fit;
    // The inverse by cofactors (m is symmetric, and so is its inverse).
    const double c11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    const double c12 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const double c22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double inv[3][3] = {{c00 / det, c01 / det, c02 / det},
                              {c01 / det, c11 / det, c12 / det},
                              {c02 / det, c12 / det, c22 / det}};
    // The right side is divided by n like the matrix, so the factor cancels and x keeps its scale.
    const double v[3] = {s.ri / s.n, s.rq / s.n, s.r / s.n};
    for (int r = 0; r < 3; ++r) fit.x[r] = inv[r][0] * v[0] + inv[r][1] * v[1] + inv[r][2] * v[2];
    // This exit leaves x filled in but solved false and inverse zero, so callers must test solved
    // before using the numbers.
    if (!std::isfinite(fit.x[0]) || !std::isfinite(fit.x[1]) || !std::isfinite(fit.x[2])) return fit;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) fit.inverse[r][c] = inv[r][c];
    }
    fit.re = fit.x[0] + fit.x[1] * shape.sine;
    fit.im = -fit.x[1] * shape.cosine;
    // This short form holds only at the least-squares solution, where the normal equations cancel
    // the quadratic terms. Rounding can take a near-perfect fit slightly below zero, hence the
    // clamp.
    const double left = s.rr - (fit.x[0] * s.ri + fit.x[1] * s.rq + fit.x[2] * s.r);
    fit.meanSquare = left > 0 ? left / s.n : 0.0;
    fit.solved = true;
    return fit;
}

double meanSquareAgainst(const ToneSums& s, const double x[3]) {
    if (!(s.n > 0)) return 0;
    // The full square is expanded because x may come from another stretch's fit, where fitTone's
    // shorter residual would be wrong.
    const double sum = s.rr - 2 * (x[0] * s.ri + x[1] * s.rq + x[2] * s.r) + x[0] * x[0] * s.ii +
                       x[1] * x[1] * s.qq + x[2] * x[2] * s.n + 2 * x[0] * x[1] * s.iq + 2 * x[0] * x[2] * s.i +
                       2 * x[1] * x[2] * s.q;
    return sum > 0 ? sum / s.n : 0.0;
}

PartsCovariance partsCovariance(const ToneFit& fit, const ToneShape& shape, double scale) {
    const double p00 = scale * fit.inverse[0][0], p01 = scale * fit.inverse[0][1], p11 = scale * fit.inverse[1][1];
    const double s = shape.sine, c = shape.cosine;
    // With sine 0 and cosine 1 this reduces to p00, p01 and p11.
    return {p00 + 2 * s * p01 + s * s * p11, c * (p01 + s * p11), c * c * p11};
}

ToneUncertainty toneUncertainty(const ToneFit& fit, const ToneShape& shape, double variance, double n,
                                double inflation) {
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    const double magnitude = std::hypot(fit.re, fit.im);
    if (!fit.solved || !(magnitude > 0) || !(n > 0)) return {kInfinite, kInfinite};
    const PartsCovariance p = partsCovariance(fit, shape, variance * inflation / n);
    const double aa = p.aa, ab = p.ab, bb = p.bb;
    // H = a - jb: along H and across it.
    const double ur = fit.re / magnitude, ui = fit.im / magnitude;
    // The imaginary part is -b, which gives the cross term its minus sign here and its plus sign
    // in `across`.
    const double along = ur * ur * aa - 2 * ur * ui * ab + ui * ui * bb;
    const double across = ui * ui * aa + 2 * ur * ui * ab + ur * ur * bb;
    constexpr double kDbPerRelative = 8.685889638065037;  // 20 / ln 10
    constexpr double kDegreesPerRadian = 57.29577951308232;
    // First-order conversion, good for small errors: a relative deviation of 0.01 gives about
    // 0.087 dB along H, or 0.57 degrees across it.
    return {kDbPerRelative * std::sqrt(std::fmax(0.0, along)) / magnitude,
            kDegreesPerRadian * std::sqrt(std::fmax(0.0, across)) / magnitude};
}

ToneUncertainty toneDifference(double re1, double im1, double re2, double im2) {
    const double m1 = std::hypot(re1, im1), m2 = std::hypot(re2, im2);
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    if (!(m1 > 0) || !(m2 > 0)) return {kInfinite, kInfinite};
    // H2 / H1 = H2 conj(H1) / |H1|^2.
    const double re = re2 * re1 + im2 * im1, im = im2 * re1 - re2 * im1;
    // The angle needs no division by |H1|^2, since a positive factor leaves atan2 unchanged. For
    // H1 = 1 and H2 = 2j, re is 0 and im is 2: about 6.02 dB and 90 degrees.
    return {20 * std::log10(m2 / m1), 57.29577951308232 * std::atan2(im, re)};
}

}  // namespace scopelab
