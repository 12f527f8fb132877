#include "measure/precise_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scopelab {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDecibelsPerNeper = 8.685889638065037;  // 20 / ln 10

// The tones' ellipse must be that of two phases of one unit sine to within
// this (in the squared amplitude), and their phases must differ by more than
// about two degrees from in phase or opposite.
constexpr double kEllipseTolerance = 1e-3;
constexpr double kLeastCosine = 1e-3;  // cos^2 of the tones' phase offset
// The Gram matrix of (cos, sin, 1) over the window, divided by its length,
// must have at least this determinant (a full turn gives 0.25).
constexpr double kLeastDeterminant = 1e-12;

// Solves m x = v by Gaussian elimination with partial pivoting; false when a
// pivot vanishes.
bool solve3(double m[3][3], double v[3], double x[3]) {
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r) {
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        }
        if (m[pivot][c] == 0.0) return false;
        if (pivot != c) {
            for (int k = 0; k < 3; ++k) std::swap(m[c][k], m[pivot][k]);
            std::swap(v[c], v[pivot]);
        }
        for (int r = c + 1; r < 3; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 3; ++k) m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    for (int c = 2; c >= 0; --c) {
        double s = v[c];
        for (int k = c + 1; k < 3; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
    }
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// The harmonic fit's least fundamental: below it (-120 dBFS) no distortion
// figure is given.
constexpr double kLeastFundamental = 1e-6;
// A pivot of the harmonic fit's Cholesky factor below this fraction of its
// diagonal entry: the basis functions cannot be told apart over the window.
constexpr double kLeastPivot = 1e-9;

// The most the harmonic fit may enlarge what does not fit in the fundamental's
// or a harmonic's coefficient (1 for terms orthogonal over the window): a
// window of a turn or more of the fundamental stays below 50; one of less
// than half a turn with every harmonic to H9 goes far above (to 1e7).
constexpr double kMostInflation = 100;

// The coefficient of T_j in U_n (Chebyshev polynomials of the first and
// second kind): U_n = 2 (T_n + T_{n-2} + ...), the last term T_0 counted once.
double secondKindInFirst(int32_t n, int32_t j) {
    if (n < 0 || j > n || (n - j) % 2 != 0) return 0;
    return j == 0 ? 1 : 2;
}

// The inverse of the lower triangular Cholesky factor `l` (its first
// `terms` rows and columns), lower triangular too: G^-1 = inverse^T inverse.
template <int32_t Size>
void invertFactor(const double (&l)[Size][Size], int32_t terms, double (&inverse)[Size][Size]) {
    for (int32_t i = 0; i < terms; ++i) {
        inverse[i][i] = 1 / l[i][i];
        for (int32_t j = 0; j < i; ++j) {
            double sum = 0;
            for (int32_t k = j; k < i; ++k) sum += l[i][k] * inverse[k][j];
            inverse[i][j] = -sum / l[i][i];
        }
    }
}

// How much the least-squares fit whose Gram matrix's Cholesky factor has the
// inverse `inverse` (the first `terms` rows and columns; `gram` its diagonal)
// enlarges what does not fit in each coefficient, at worst:
// sqrt(G_ii (G^-1)_ii), 1 for terms orthogonal over the window; from term
// `first` on.
template <int32_t Size>
double worstInflation(const double (&inverse)[Size][Size], const double (&gram)[Size][Size], int32_t terms,
                      int32_t first) {
    double worst = 0;
    for (int32_t j = first; j < terms; ++j) {
        double diagonal = 0;  // (G^-1)_jj
        for (int32_t i = j; i < terms; ++i) diagonal += inverse[i][j] * inverse[i][j];
        worst = std::max(worst, std::sqrt(gram[j][j] * diagonal));
    }
    return worst;
}

// g^T G^-1 g for the fit whose factor's inverse is `inverse`: |inverse g|^2.
template <int32_t Size>
double inverseForm(const double (&inverse)[Size][Size], const double (&g)[Size], int32_t terms) {
    double sum = 0;
    for (int32_t i = 0; i < terms; ++i) {
        double w = 0;
        for (int32_t j = 0; j <= i; ++j) w += inverse[i][j] * g[j];
        sum += w * w;
    }
    return sum;
}

double determinant3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

int32_t settledWindowStart(int32_t inten, int32_t block, double loopDelay) {
    const double half = std::ceil(0.5 * static_cast<double>(inten) * static_cast<double>(block));
    // The delay is measured to a small fraction of a sample; a thousandth
    // keeps a whole number of samples from rounding up to the next.
    const double delay = loopDelay >= 0 ? std::ceil(loopDelay - 1e-3) : static_cast<double>(block);
    const double start = std::max(half, delay + block);
    return start < 2e9 ? static_cast<int32_t>(start) : 2000000000;
}

namespace {

// The phase slope of the precise points of `sweep` as unwrapped from 10 Hz
// upwards, each point towards the line through those before it, the first
// step taken with `seedSeconds` of delay (< 0: none assumed); the line's
// residual in radians rms goes to `residual`. Seconds, or < 0 with fewer
// than three points.
double unwrappedSlope(const PreciseSweep& sweep, double seedSeconds, double& residual) {
    double n = 0, sf = 0, sff = 0, sp = 0, sfp = 0, spp = 0;
    double previous = 0, previousHz = 0;
    const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
    for (int32_t k = 0; k < count; ++k) {
        const PrecisePoint& p = sweep.points[k];
        if (!p.precise() || (p.re == 0 && p.im == 0)) continue;
        const double f = p.hz;
        double phase = std::atan2(p.im, p.re);
        if (n >= 1) {
            double predicted = previous;
            const double d = n * sff - sf * sf;
            if (n >= 2 && d > 0) {
                const double slope = (n * sfp - sf * sp) / d;
                predicted = (sp - slope * sf) / n + slope * f;
            } else if (seedSeconds >= 0) {
                predicted = previous - kTwoPi * (f - previousHz) * seedSeconds;
            }
            phase += kTwoPi * std::round((predicted - phase) / kTwoPi);
        }
        previous = phase, previousHz = f;
        n += 1, sf += f, sff += f * f, sp += phase, sfp += f * phase, spp += phase * phase;
    }
    residual = 1e300;
    const double d = n * sff - sf * sf;
    if (n < 3 || !(d > 0)) return -1;
    const double slope = (n * sfp - sf * sp) / d;
    const double intercept = (sp - slope * sf) / n;
    const double left = spp - 2 * intercept * sp - 2 * slope * sfp + intercept * intercept * n +
                        2 * intercept * slope * sf + slope * slope * sff;
    residual = std::sqrt(std::max(0.0, left) / n);
    return -slope / kTwoPi;
}

}  // namespace

double phaseSlopeDelay(const PreciseSweep& sweep) {
    // The first step can turn the phase by more than half a turn (a long
    // delay, or few steps): it is taken with the delay the lowest point's
    // phase gives on a path that does not invert, on one that does, and with
    // none assumed; the unwrapping the line fits best wins.
    const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
    double seed = -1;
    for (int32_t k = 0; k < count && seed < 0; ++k) {
        const PrecisePoint& p = sweep.points[k];
        if (!p.precise() || (p.re == 0 && p.im == 0)) continue;
        const double turns = -std::atan2(p.im, p.re) / kTwoPi;  // delay x frequency, within a turn
        seed = (turns - std::floor(turns)) / p.hz;
        const double inverted = turns + 0.5;
        const double seeds[] = {seed, (inverted - std::floor(inverted)) / p.hz, -1.0};
        double best = -1, bestResidual = 1e300;
        for (double s : seeds) {
            double residual = 0;
            const double seconds = unwrappedSlope(sweep, s, residual);
            if (seconds >= 0 && residual < bestResidual) best = seconds, bestResidual = residual;
        }
        const double samples = best * sweep.rate;
        return std::isfinite(samples) && best >= 0 ? samples : -1;
    }
    return -1;
}

PreciseDetector::PreciseDetector(bool harmonics)
    : harmonics_(harmonics),
      segments_(new ToneSums[kQuarters * kBlocksKept]),
      prefix_(new ToneSums[kQuarters * kBlocksKept + 1]),
      blockSums_(new HarmonicSums[kBlocksKept]),
      harmonicScratch_(std::make_unique<fit_sums::HarmonicScratch>()) {
    drawnAt_.fill(-1);
    completeDrawnAt_.fill(-1);
}

void PreciseDetector::beginDwell(const DetectorBlock& b) {
    sums_ = Sums{};
    blocksKept_ = 0;
    blocksPerKept_ = 1;
    segmentsUsed_ = 0;
    inDwell_ = true;
    dwellFlags_ = 0;
    dwellNetwork_ = b.network;
    dwellPath_ = b.path;
    if (b.path != delayPath_) {
        // Other devices, or a dropout: the delays are not known any more.
        loopDelay_ = -1;
        delayPath_ = b.path;
    }
    windowStart_ = settledWindowStart(b.inten, b.samples, loopDelay_);
    // On a quarter block, where the dwell's stretches part, so that the
    // window judged after the dwell is the window fitted.
    if (b.samples >= kQuarters) {
        const int64_t quarter = b.samples / kQuarters;
        const int64_t aligned = (static_cast<int64_t>(windowStart_) + quarter - 1) / quarter * quarter;
        windowStart_ = static_cast<int32_t>(std::min<int64_t>(aligned, 2000000000));
    }
    harmonicSums_ = HarmonicSums{};
    // The harmonics below half the rate by more than one turn over the
    // window are measured; the rest are marked. Those above are fitted all
    // the same, as the aliases they are in the samples (a network's own
    // nonlinearity makes them), so that they stay out of the others, unless
    // an alias lies within a turn of 0, of half the rate or of another term.
    const double half = 0.5 * b.rate;
    const double seconds = b.rate > 0 ? (static_cast<double>(b.inten) * b.samples - windowStart_) / b.rate : 0;
    const double margin = seconds > 0 ? 1.0 / seconds : 0.0;
    const double hz = b.hz;
    double folded[PreciseDistortion::kHighest + 1] = {};
    folded[1] = hz;
    highest_ = 1;
    aboveNyquist_ = 0;
    terms_ = 3;
    termIndex_[0] = 0, termIndex_[1] = 1, termIndex_[2] = 2;
    for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
        const double f = k * hz;
        const bool measured = harmonics_ && hz > 0 && f < half - margin;
        if (!measured) aboveNyquist_ = static_cast<uint8_t>(aboveNyquist_ | (1u << (k - 2)));
        if (!harmonics_ || !(hz > 0) || !(b.rate > 0)) continue;
        const double g = std::fabs(f - b.rate * std::round(f / b.rate));
        bool fits = measured;
        if (!measured) {
            fits = g >= margin && g <= half - margin;
            for (int32_t j = 1; j < k && fits; ++j) {
                if (folded[j] >= 0 && std::fabs(g - folded[j]) < margin) fits = false;
            }
        }
        folded[k] = fits ? g : -1;
        if (!fits) continue;
        highest_ = k;
        termIndex_[terms_++] = 2 * k - 1;
        termIndex_[terms_++] = 2 * k;
    }
}

void PreciseDetector::accumulate(const DetectorBlock& b) {
    const int64_t blockStart = static_cast<int64_t>(b.count - 1) * b.samples;
    const int64_t first = std::max<int64_t>(0, windowStart_ - blockStart);
    const float* in = b.inPhase;
    const float* qd = b.quadrature;
    const float* ret = b.returning;
    double t[fit_sums::kEllipseSums] = {};
    fit_sums::toneSums(fit_sums::Samples{in, qd, ret, first, b.samples}, true, t);
    Sums s = sums_;
    s.n += t[0], s.ii += t[1], s.qq += t[2], s.iq += t[3], s.i += t[4], s.q += t[5];
    s.ri += t[6], s.rq += t[7], s.r += t[8], s.rr += t[9];
    s.x += t[10], s.xx += t[11], s.y += t[12], s.xy += t[13], s.yy += t[14];
    // Each sample's neighbours inside the block.
    const int64_t turnFrom = std::max<int64_t>(first, 1), turnTo = b.samples - 1;
    if (turnFrom < turnTo) s.turn += fit_sums::turnSum(fit_sums::Samples{in, qd, ret, turnFrom, turnTo});
    sums_ = s;
    storeSegments(b);
    if (harmonics_) accumulateHarmonics(b, first);
}

void PreciseDetector::accumulateHarmonics(const DetectorBlock& b, int64_t first) {
    // Each block's sums start from zero and are added whole, which keeps the
    // rounding of long windows down (the residual is a small difference of
    // large sums).
    HarmonicSums s;
    s.n = static_cast<double>(std::max<int64_t>(0, b.samples - first));
    fit_sums::harmonicSums(fit_sums::Samples{b.inPhase, b.quadrature, b.returning, first, b.samples},
                           fit_sums::HarmonicBasis{highest_, terms_, termIndex_},
                           fit_sums::HarmonicTotals{s.gram, s.rg, &s.rr}, *harmonicScratch_);
    harmonicSums_.add(s, terms_);
    // And to the block's stretch, for a window chosen later.
    if (blocksKept_ > 0) blockSums_[blocksKept_ - 1].add(s, terms_);
}

void PreciseDetector::finishDistortion(const HarmonicSums& h, double sine, double cosine, PrecisePoint& p) const {
    PreciseDistortion& d = p.distortion;
    d.aboveNyquist = aboveNyquist_;
    const int32_t highest = highest_;
    const int32_t terms = terms_;
    if (!harmonics_ || h.n < terms) return;
    d.fitted = true;
    // The normal equations by Cholesky factorisation.
    double l[kMostTerms][kMostTerms] = {};
    for (int32_t i = 0; i < terms; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            double sum = h.gram[j][i];
            for (int32_t k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(sum > kLeastPivot * h.gram[i][i])) {
                    d.flags |= distortion_flags::kUnsolvable;
                    return;
                }
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    }
    // A window too short for the terms to be told apart well enough: the fit
    // would enlarge the noise and the float rounding in a figure more than
    // the window's length takes off.
    double inverse[kMostTerms][kMostTerms] = {};
    invertFactor(l, terms, inverse);
    if (worstInflation(inverse, h.gram, terms, 1) > kMostInflation) {
        d.flags |= distortion_flags::kUnsolvable;
        return;
    }
    double x[kMostTerms];
    for (int32_t i = 0; i < terms; ++i) {
        double sum = h.rg[i];
        for (int32_t k = 0; k < i; ++k) sum -= l[i][k] * x[k];
        x[i] = sum / l[i][i];
    }
    for (int32_t i = terms - 1; i >= 0; --i) {
        double sum = x[i];
        for (int32_t k = i + 1; k < terms; ++k) sum -= l[k][i] * x[k];
        x[i] = sum / l[i][i];
    }
    double explained = 0;
    for (int32_t i = 0; i < terms; ++i) explained += x[i] * h.rg[i];
    for (int32_t i = 0; i < terms; ++i) d.coefficient[static_cast<size_t>(i)] = x[i];
    d.residual = std::sqrt(std::max(0.0, h.rr - explained) / h.n);
    // All but the fundamental and the constant: the residual, orthogonal to
    // every term, and the harmonic terms as fitted (aliases included), whose
    // power over the window is their quadratic form in the Gram matrix. The
    // first fit's residual would be the same over whole turns, but over a
    // few turns the harmonics pass partly into its fundamental and constant.
    double harmonicSignal = 0;
    for (int32_t i = 3; i < terms; ++i) {
        harmonicSignal += x[i] * x[i] * h.gram[i][i];
        for (int32_t k = i + 1; k < terms; ++k) harmonicSignal += 2 * x[i] * x[k] * h.gram[i][k];
    }
    d.rest = std::sqrt(std::max(0.0, h.rr - explained + harmonicSignal) / h.n);
    // The coefficients in the whole basis, 0 for the terms left out.
    double whole[kMostTerms] = {};
    for (int32_t i = 0; i < terms; ++i) whole[termIndex_[i]] = x[i];
    // Back to cos k phi and sin k phi: with Q = I sin(delta) + sin(phi) cos(delta),
    //   Q U_{k-1}(I) = sin(delta) I U_{k-1}(I) + cos(delta) sin(k phi),
    // and I U_{k-1}(I) = (U_k(I) + U_{k-2}(I)) / 2 is a sum of T_j(I) = cos(j phi).
    double cosines[PreciseDistortion::kHighest + 1] = {};
    double sines[PreciseDistortion::kHighest + 1] = {};
    for (int32_t j = 1; j <= highest; ++j) cosines[j] = whole[2 * j - 1];
    for (int32_t k = 1; k <= highest; ++k) {
        const double beta = whole[2 * k];
        sines[k] = cosine * beta;
        for (int32_t j = 1; j <= k; ++j) {
            cosines[j] += sine * beta * 0.5 * (secondKindInFirst(k, j) + secondKindInFirst(k - 2, j));
        }
    }
    d.fundamental = std::hypot(cosines[1], sines[1]);
    d.fundamentalRe = cosines[1];
    d.fundamentalIm = -sines[1];
    for (int32_t k = 2; k <= highest; ++k) {
        if (d.measured(k)) d.harmonic[k - 2] = std::hypot(cosines[k], sines[k]);
    }
    // Each harmonic's standard uncertainty in dB re the fundamental: the
    // fit's covariance for a white residual, residual^2 G^-1, carried to
    // ln(|H_k| / |H_1|) through its gradient in the fitted coefficients
    // (the cosine and sine terms of H_k and H_1 are linear in them, above).
    const double variance = d.residual * d.residual;
    // Adds `by` times the gradient of cos_j in the whole basis.
    auto addCosine = [&](int32_t j, double by, double (&gradient)[kMostTerms]) {
        gradient[2 * j - 1] += by;
        for (int32_t m = j; m <= highest; ++m) {
            gradient[2 * m] += by * sine * 0.5 * (secondKindInFirst(m, j) + secondKindInFirst(m - 2, j));
        }
    };
    const double p1 = cosines[1] * cosines[1] + sines[1] * sines[1];
    for (int32_t k = 2; k <= highest; ++k) {
        if (!d.measured(k)) continue;
        const double pk = cosines[k] * cosines[k] + sines[k] * sines[k];
        if (!(pk > 0) || !(p1 > 0)) {
            d.harmonicUncertaintyDb[k - 2] = HUGE_VAL;
            continue;
        }
        double gradient[kMostTerms] = {};
        addCosine(k, cosines[k] / pk, gradient);
        gradient[2 * k] += cosine * sines[k] / pk;
        addCosine(1, -cosines[1] / p1, gradient);
        gradient[2] -= cosine * sines[1] / p1;
        double g[kMostTerms] = {};
        for (int32_t i = 0; i < terms; ++i) g[i] = gradient[termIndex_[i]];
        d.harmonicUncertaintyDb[k - 2] = kDecibelsPerNeper * std::sqrt(variance * inverseForm(inverse, g, terms));
    }
    // Too weak: below the least level, or outweighed by what comes with it
    // (all of it as a sine's amplitude: THD+N of 100 % or more).
    if (!(d.fundamental >= kLeastFundamental) || !(std::sqrt(2.0) * d.rest < d.fundamental)) {
        d.flags |= distortion_flags::kWeakFundamental;
    }
}

PrecisePoint PreciseDetector::finishPoint(const DetectorBlock& b) {
    PrecisePoint p;
    p.hz = b.hz;
    p.flags = dwellFlags_;
    p.windowStart = windowStart_;
    const Sums& s = sums_;
    p.windowLength = s.n < 2e9 ? static_cast<int32_t>(s.n) : 2000000000;
    if (s.n < b.samples || s.n < 3) {
        p.flags |= precise_flags::kShortWindow;
        if (s.n < 3) return p;
    }
    // The tones: cos(phi) and sin(phi + delta) lie on the ellipse
    //   I^2 + Q^2 = 2 I Q sin(delta) + cos^2(delta),
    // a line in (x, y) = (2 I Q, I^2 + Q^2) whose slope is sin(delta).
    const double ex = s.n * s.xx - s.x * s.x;
    double sine = 0, cosine2 = 0;
    bool tonesFit = ex > 1e-12 * s.n * s.n;
    if (tonesFit) {
        sine = (s.n * s.xy - s.x * s.y) / ex;
        cosine2 = (s.y - sine * s.x) / s.n;
        const double left = s.yy - 2 * sine * s.xy - 2 * cosine2 * s.y + sine * sine * s.xx +
                            2 * sine * cosine2 * s.x + cosine2 * cosine2 * s.n;
        const double rms = std::sqrt(std::max(0.0, left) / s.n);
        tonesFit = std::fabs(sine * sine + cosine2 - 1) < kEllipseTolerance && cosine2 > kLeastCosine &&
                   rms < kEllipseTolerance && s.turn != 0;
    }
    double m[3][3] = {{s.ii, s.iq, s.i}, {s.iq, s.qq, s.q}, {s.i, s.q, s.n}};
    double normalised[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) normalised[r][c] = m[r][c] / s.n;
    }
    double v[3] = {s.ri, s.rq, s.r};
    double x[3] = {0, 0, 0};
    if (!tonesFit || !(determinant3(normalised) > kLeastDeterminant) || !solve3(m, v, x)) {
        p.flags |= precise_flags::kDegenerate;
        return p;
    }
    // sin(phi) = (Q - I sin(delta)) / cos(delta), turning the way the tones turn.
    const double cosine = std::copysign(std::sqrt(cosine2), s.turn);
    const double a = x[0] + x[1] * sine;
    const double bq = x[1] * cosine;
    p.re = a;
    p.im = -bq;
    p.offset = x[2];
    const double left = s.rr - (x[0] * s.ri + x[1] * s.rq + x[2] * s.r);
    p.residual = std::sqrt(std::max(0.0, left) / s.n);
    finishDistortion(harmonicSums_, sine, cosine, p);
    assessWindow(b, ToneShape{sine, cosine}, p);
    return p;
}

void PreciseDetector::startSweep(int32_t first, const DetectorBlock& b, bool keepPoints) {
    firstIndex_ = first;
    sweep_.rate = b.rate;
    sweep_.block = b.block;
    sweep_.steps = std::min(b.steps, PreciseSweep::kCapacity);
    sweep_.complete = false;
    sweep_.path = dwellPath_;
    sweep_.devices = b.devices;
    sweep_.settings = b.settings;
    sweep_.knownLatency = b.knownLatency;
    sweep_.measuredDelay = -1;
    sweep_.number = ++sweepsBegun_;
    sweepTouched_ = false;
    if (keepPoints) return;
    drawnAt_.fill(-1);
    for (PrecisePoint& p : sweep_.points) p = PrecisePoint{};
}

void PreciseDetector::record(const DetectorBlock& b, const PrecisePoint& point) {
    const int32_t count = std::min(b.steps, PreciseSweep::kCapacity);
    const int32_t index = b.index;
    if (index < 0 || index >= count) return;
    const bool newMeasurement = b.rate != sweep_.rate || b.block != sweep_.block || count != sweep_.steps;
    if (newMeasurement) completedOne_ = false;
    // Until a sweep is whole, the points measured so far stay, each new one
    // in the place of the one measured a sweep earlier.
    if (newMeasurement || index <= lastIndex_) startSweep(index, b, !newMeasurement && !completedOne_);
    lastIndex_ = index;

    PrecisePoint& p = sweep_.points[index];
    p = point;
    drawnAt_[static_cast<size_t>(index)] = clock_;
    p.dropouts = pendingDropouts_;
    pendingDropouts_ = 0;
    dropoutRecord_.add(sweep_.number, p.dropouts);
    sweep_.dropouts = dropoutRecord_;
    // A point on another path than the sweep's first is not comparable with
    // it; after a dropout the delay may have moved for the rest of the sweep.
    if (p.dropouts > 0) sweepTouched_ = true;
    if (dwellPath_ != sweep_.path || sweepTouched_) p.flags |= precise_flags::kDropout;
    sweep_.inten = b.inten;
    sweep_.settingsEnd = b.settings;
    sweep_.loopDelay = loopDelay_;
    if (index == count - 1 && firstIndex_ == 0) {
        sweep_.complete = true;
        ++sweep_.sequence;
        sweep_.measuredDelay = phaseSlopeDelay(sweep_);
        if (sweep_.measuredDelay >= 0 && sweep_.path == delayPath_) {
            loopDelay_ = std::max(0.0, sweep_.measuredDelay - b.networkDelay);
            // No device returns the tone before the program's own buffering
            // has passed it on: a loop delay whole blocks below the latency
            // the cards stated means the output started that many blocks
            // earlier than its pacer counted (the first push and period of
            // a cycle came in the other order than it took). The record is
            // put right, so that references and calibration align by what
            // the path really held.
            PathLatency& known = sweep_.knownLatency;
            if (known.known && b.block > 0) {
                const double shortfall = static_cast<double>(known.total()) - loopDelay_;
                if (shortfall >= 0.5 * b.block && shortfall < 1e9) {
                    const int64_t blocks = static_cast<int64_t>(std::llround(shortfall / b.block));
                    known.pacer -= std::min<int64_t>(known.pacer, blocks * b.block);
                }
            }
            sweep_.loopDelay = loopDelay_;
            // A window chosen before the delay was known must still have
            // begun a block after the tone came back.
            const int32_t least = settledWindowStart(0, b.samples, loopDelay_);
            for (int32_t k = 0; k < count; ++k) {
                PrecisePoint& q = sweep_.points[static_cast<size_t>(k)];
                if (q.delayGuessed && q.windowStart < least) q.flags |= precise_flags::kDelayUnknown;
            }
        }
        completedOne_ = true;
        lastComplete_ = sweep_;
        completeDrawnAt_ = drawnAt_;
    } else if (completedOne_) {
        return;  // the last complete sweep stays the one handed over
    }
    exchange_.writing() = sweep_;
    exchange_.publishWritten();
}

bool PreciseDetector::flagBack(int64_t from, uint32_t dropouts) {
    // The first point of a sweep drawn since `from`; every later one of that
    // sweep is flagged with it.
    auto touch = [from](PreciseSweep& sweep, const std::array<int64_t, PreciseSweep::kCapacity>& drawnAt) {
        const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
        int32_t first = -1;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t at = drawnAt[static_cast<size_t>(k)];
            if (at < from) continue;
            if (first < 0 || at < drawnAt[static_cast<size_t>(first)]) first = k;
            sweep.points[static_cast<size_t>(k)].flags |= precise_flags::kDropout;
        }
        return first;
    };
    const bool current = lastIndex_ >= 0;
    const int32_t inComplete = completedOne_ ? touch(lastComplete_, completeDrawnAt_) : -1;
    const int32_t inCurrent = current ? touch(sweep_, drawnAt_) : -1;
    if (inComplete < 0 && inCurrent < 0) return false;
    if (inCurrent >= 0) sweepTouched_ = true;
    PreciseSweep& counted = inComplete >= 0 ? lastComplete_ : sweep_;
    PrecisePoint& p = counted.points[static_cast<size_t>(inComplete >= 0 ? inComplete : inCurrent)];
    p.dropouts = dropouts > UINT32_MAX - p.dropouts ? UINT32_MAX : p.dropouts + dropouts;
    dropoutRecord_.add(counted.number, dropouts);
    sweep_.dropouts = dropoutRecord_;
    if (inComplete >= 0) {
        lastComplete_.dropouts = dropoutRecord_;
        // The complete sweep handed over had these points as precise: hand it over again.
        exchange_.writing() = lastComplete_;
        exchange_.publishWritten();
    } else if (!completedOne_) {
        exchange_.writing() = sweep_;
        exchange_.publishWritten();
    }
    return true;
}

void PreciseDetector::detect(const DetectorBlock& b) {
    detector_.use("the sweeps are detected by one thread");
    const int64_t blockStart = clock_;
    if (b.samples > 0) clock_ += b.samples;
    uint32_t dropouts = b.dropouts;
    if (dropouts > 0 && b.dropoutsBack > 0 && flagBack(blockStart - b.dropoutsBack, dropouts)) dropouts = 0;
    pendingDropouts_ = dropouts > UINT32_MAX - pendingDropouts_ ? UINT32_MAX : pendingDropouts_ + dropouts;
    if (b.samples <= 0) return;
    if (b.draws) {
        if (b.inPhase) {
            if (!inDwell_) beginDwell(b);  // nothing was counted: an empty window
            if (b.network != dwellNetwork_) dwellFlags_ |= precise_flags::kNetworkChanged;
            if (b.path != dwellPath_) dwellFlags_ |= precise_flags::kDropout;
            record(b, finishPoint(b));
        }
        inDwell_ = false;
        lastCount_ = 0;
        return;
    }
    if (b.count == 1 || !inDwell_ || b.count != lastCount_ + 1) {
        const bool missedStart = b.count != 1;
        beginDwell(b);
        // The dwell began before this detector saw it (a compile switched the
        // measurement on): its first blocks are unknown.
        if (missedStart) dwellFlags_ |= precise_flags::kNetworkChanged;
    }
    lastCount_ = b.count;
    if (b.network != dwellNetwork_) dwellFlags_ |= precise_flags::kNetworkChanged;
    if (b.path != dwellPath_) dwellFlags_ |= precise_flags::kDropout;
    if (b.inPhase) {
        accumulate(b);
    } else {
        dwellFlags_ |= precise_flags::kNetworkChanged;
    }
}

}  // namespace scopelab
