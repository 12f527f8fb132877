// The precise detector's window, judged after the dwell.
//
// Every dwell is kept in stretches (the fundamental's sums over each quarter
// block, the harmonic sums of each block), so that when the point is drawn
// the detector can still choose where its window begins:
//
// - While the loop delay is unknown (the first sweep on a path), the window
//   begins at least one block after the tone came back: the last quarter
//   block that the late part's fit does not explain marks its return.
// - The window is split in thirds; their fits H1, H2, H3 show whether the
//   response still moves. A drift that stands out of the noise is
//   taken as a geometric decay by r = |D2| / |D1| a third (D1 = H2 - H1,
//   D2 = H3 - H2), so that the response ends within |D2| r / (1 - r) of H3;
//   the window is settled when its result lies within a tenth of the
//   uncertainty limit of every such end (or the steps are too small to
//   matter, or lie within the noise).
// - An unsettled window begins a block later, and again, while the result's
//   uncertainty stays within the limit and the window a block long;
//   otherwise the point is flagged not settled.
// - The uncertainty: the white-residual covariance of the fit (the
//   residual's mean square after the harmonic fit), inflated by how much
//   more the thirds scatter about the result than that covariance says.
#include <algorithm>
#include <cmath>
#include <complex>

#include "measure/precise_detector.h"

namespace scopelab {
namespace {

// The Gram determinant (over n) below which a stretch's fit is not trusted.
constexpr double kLeastDeterminant = 1e-14;
// A drift stands out of the noise beyond four standard deviations.
constexpr double kVisible = 16.0;
// Slower decay than this per third is no decay the window can extrapolate.
constexpr double kLeastDecay = 0.9;
// A step between thirds below this fraction of the uncertainty limit is no
// drift worth extrapolating.
constexpr double kNegligible = 1e-3;
// A quarter block that the late fit leaves this much of (relative to the
// tone's power, besides four times the late fit's own noise) has not yet
// the tone that came back.
constexpr double kOnsetLevel = 1e-10;

// Harmonics above this (-80 dB re the fundamental, in power) would move a
// short third's fit of the fundamental alone by more than a drift may.
constexpr double kDistorting = 1e-8;

// The fitted harmonic terms' power relative to the fundamental's (their
// aliases included): what the fit leaves besides the fundamental and the
// constant, less its residual.
double harmonicPower(const PreciseDistortion& d) {
    if (!(d.fundamental > 0)) return 0;
    return (d.rest * d.rest - d.residual * d.residual) / (0.5 * d.fundamental * d.fundamental);
}

// Whether `d` is a harmonic fit that found harmonics worth taking out.
bool distorting(const PreciseDistortion& d) {
    if (!d.fitted || (d.flags & distortion_flags::kUnsolvable)) return false;
    return harmonicPower(d) > kDistorting;
}

// Harmonics a quarter as strong over the later half as over the whole window
// are the device's own.
constexpr double kStationary = 0.25;

ToneSums difference(const ToneSums& a, const ToneSums& b) {
    ToneSums d;
    d.n = a.n - b.n, d.ii = a.ii - b.ii, d.qq = a.qq - b.qq, d.iq = a.iq - b.iq, d.i = a.i - b.i;
    d.q = a.q - b.q, d.ri = a.ri - b.ri, d.rq = a.rq - b.rq, d.r = a.r - b.r, d.rr = a.rr - b.rr;
    return d;
}

// The variance of H (both parts together) from a white residual.
double complexVariance(const ToneFit& fit, const ToneShape& shape, double variance, double n) {
    if (!(n > 0)) return 0;
    const double scale = variance / n;
    const double p00 = scale * fit.inverse[0][0], p01 = scale * fit.inverse[0][1], p11 = scale * fit.inverse[1][1];
    const double s = shape.sine, c = shape.cosine;
    return p00 + 2 * s * p01 + s * s * p11 + c * c * p11;
}

// How far the thirds' responses scatter about their mean (weighted by their
// white-residual covariances) against those covariances: chi-square with 2
// degrees of freedom a third, less the two the mean takes.
double scatterChiSquare(const ToneFit thirds[3], const double n[3], const ToneShape& shape, double variance) {
    if (!(variance > 0)) return 0;
    // Each third's inverse covariance of (re, im), W = C^-1.
    double w[3][3] = {};  // w00, w01, w11
    double x[3], y[3];
    double s00 = 0, s01 = 0, s11 = 0, sx = 0, sy = 0;
    for (int t = 0; t < 3; ++t) {
        const double scale = variance / n[t];
        const double p00 = scale * thirds[t].inverse[0][0], p01 = scale * thirds[t].inverse[0][1];
        const double p11 = scale * thirds[t].inverse[1][1];
        const double sn = shape.sine, cs = shape.cosine;
        // (a, b) with a = x0 + x1 sin, b = x1 cos; re = a, im = -b.
        const double aa = p00 + 2 * sn * p01 + sn * sn * p11, ab = cs * (p01 + sn * p11), bb = cs * cs * p11;
        const double c00 = aa, c01 = -ab, c11 = bb;
        const double det = c00 * c11 - c01 * c01;
        if (!(det > 0)) return 0;
        w[t][0] = c11 / det, w[t][1] = -c01 / det, w[t][2] = c00 / det;
        x[t] = thirds[t].re, y[t] = thirds[t].im;
        s00 += w[t][0], s01 += w[t][1], s11 += w[t][2];
        sx += w[t][0] * x[t] + w[t][1] * y[t];
        sy += w[t][1] * x[t] + w[t][2] * y[t];
    }
    const double det = s00 * s11 - s01 * s01;
    if (!(det > 0)) return 0;
    const double mx = (s11 * sx - s01 * sy) / det, my = (s00 * sy - s01 * sx) / det;
    double chi = 0;
    for (int t = 0; t < 3; ++t) {
        const double u = x[t] - mx, v = y[t] - my;
        chi += w[t][0] * u * u + 2 * w[t][1] * u * v + w[t][2] * v * v;
    }
    return chi;
}

}  // namespace

void PreciseDetector::storeSegments(const DetectorBlock& b) {
    const int64_t block = b.samples;
    const int64_t dwellBlock = std::max<int64_t>(0, b.count - 1);
    if (dwellBlock / blocksPerKept_ >= kBlocksKept) mergeSegments();
    const int64_t kept = dwellBlock / blocksPerKept_;
    if (kept >= blocksKept_) {
        blockSums_[static_cast<size_t>(kept)] = HarmonicSums{};
        for (int32_t q = 0; q < kQuarters; ++q) segments_[static_cast<size_t>(kept * kQuarters + q)] = ToneSums{};
        blocksKept_ = static_cast<int32_t>(kept + 1);
    }
    // The block's samples by the segment (of kQuarters to a kept stretch) each lies in.
    const int64_t span = static_cast<int64_t>(blocksPerKept_) * block;
    const int64_t start = dwellBlock * block;
    int64_t j = 0;
    while (j < block) {
        const int64_t segment = (start + j) * kQuarters / span;
        const int64_t next = std::min(block, ((segment + 1) * span + kQuarters - 1) / kQuarters - start);
        const int64_t to = std::max(next, j + 1);
        segments_[static_cast<size_t>(segment)].add(b.inPhase, b.quadrature, b.returning, j, to);
        segmentsUsed_ = static_cast<int32_t>(std::max<int64_t>(segmentsUsed_, segment + 1));
        j = to;
    }
}

void PreciseDetector::mergeSegments() {
    const int32_t kept = blocksKept_ / 2;
    for (int32_t k = 0; k < kept; ++k) {
        HarmonicSums& to = blockSums_[static_cast<size_t>(k)];
        const HarmonicSums& a = blockSums_[static_cast<size_t>(2 * k)];
        const HarmonicSums& c = blockSums_[static_cast<size_t>(2 * k + 1)];
        HarmonicSums sum = a;
        sum.n += c.n, sum.rr += c.rr;
        for (int32_t i = 0; i < kMostTerms; ++i) {
            sum.rg[i] += c.rg[i];
            for (int32_t m = i; m < kMostTerms; ++m) sum.gram[i][m] += c.gram[i][m];
        }
        to = sum;
    }
    for (int32_t m = 0; m < kept * kQuarters; ++m) {
        ToneSums sum = segments_[static_cast<size_t>(2 * m)];
        sum += segments_[static_cast<size_t>(2 * m + 1)];
        segments_[static_cast<size_t>(m)] = sum;
    }
    blocksKept_ = kept;
    blocksPerKept_ *= 2;
    segmentsUsed_ = std::min(segmentsUsed_, kept * kQuarters);
}

ToneSums PreciseDetector::segmentRange(int32_t from, int32_t to) const {
    return difference(prefix_[static_cast<size_t>(to)], prefix_[static_cast<size_t>(from)]);
}

PreciseDetector::HarmonicSums PreciseDetector::stretchRange(int32_t from, int32_t to) const {
    HarmonicSums sum;
    for (int32_t j = from; j < to; ++j) {
        const HarmonicSums& s = blockSums_[static_cast<size_t>(j)];
        sum.n += s.n, sum.rr += s.rr;
        for (int32_t i = 0; i < terms_; ++i) {
            sum.rg[i] += s.rg[i];
            for (int32_t m = i; m < terms_; ++m) sum.gram[i][m] += s.gram[i][m];
        }
    }
    return sum;
}

void PreciseDetector::assessWindow(const DetectorBlock& b, const ToneShape& shape, PrecisePoint& p) {
    const int32_t used = segmentsUsed_;
    if (used < 1 || b.samples <= 0 || p.flags != 0) return;  // flagged already: not reported
    // Nothing at all came back: the fit is exact, with nothing to judge.
    if (sums_.rr == 0) return;
    const double limitDb = uncertaintyLimitDb(), limitDegrees = uncertaintyLimitDegrees();
    prefix_[0] = ToneSums{};
    for (int32_t m = 0; m < used; ++m) {
        prefix_[static_cast<size_t>(m + 1)] = prefix_[static_cast<size_t>(m)];
        prefix_[static_cast<size_t>(m + 1)] += segments_[static_cast<size_t>(m)];
    }
    const int64_t span = static_cast<int64_t>(blocksPerKept_) * b.samples;
    auto begin = [&](int32_t m) { return static_cast<int64_t>(m) * span / kQuarters; };
    auto firstAtOrAfter = [&](int64_t sample) {
        int32_t m = static_cast<int32_t>(std::clamp<int64_t>(sample * kQuarters / span, 0, used));
        while (m < used && begin(m) < sample) ++m;
        return m;
    };

    // The noise: what the harmonic fit leaves, or the fundamental's fit.
    const PreciseDistortion& d = p.distortion;
    const bool harmonicNoise = d.fitted && !(d.flags & distortion_flags::kUnsolvable);
    const double noise = harmonicNoise ? d.residual * d.residual : p.residual * p.residual;

    struct Verdict {
        bool usable = false, settled = false;
        // Whether the thirds could have seen a drift that matters: their
        // noise is well below a tenth of the limit.
        bool sensitive = false;
        ToneFit fit;
        double n = 0;
        ToneUncertainty u;
    };
    auto judge = [&](int32_t from, double variance, const PreciseDistortion* harmonics) {
        Verdict v;
        const ToneSums window = segmentRange(from, used);
        v.fit = fitTone(window, shape, kLeastDeterminant);
        v.n = window.n;
        if (!v.fit.solved || window.n < b.samples) return v;
        v.usable = true;
        const int32_t parts = used - from;
        double inflation = 1;
        v.settled = true;
        if (parts >= 3) {
            const int32_t cut[4] = {from, from + (parts + 1) / 3, from + (2 * parts + 1) / 3, used};
            ToneFit third[3];
            double n[3];
            bool all = true;
            for (int t = 0; t < 3; ++t) {
                const ToneSums s = segmentRange(cut[t], cut[t + 1]);
                third[t] = fitTone(s, shape, kLeastDeterminant);
                n[t] = s.n;
                all = all && third[t].solved;
            }
            // With harmonics well above the float's floor, each third is
            // fitted with the harmonics the whole window found taken out of
            // it (over a short third they would move a fit of the
            // fundamental alone, and read as a drift). Where the window
            // holds three stretches or more.
            const int32_t stretchFrom = static_cast<int32_t>((begin(from) + span - 1) / span);
            const int32_t stretches = blocksKept_ - stretchFrom;
            // Harmonics are the device's only if the window's later half
            // shows them too: a transient early in the window reads as
            // harmonics to the whole window's fit, and would be taken out
            // with them.
            // (A window too short to split is taken at its whole fit's word.)
            bool confirmed = harmonics != nullptr && stretches < 2;
            if (all && harmonics && stretches >= 2) {
                PrecisePoint later;
                finishDistortion(stretchRange(stretchFrom + stretches / 2, blocksKept_), shape.sine, shape.cosine, later);
                confirmed = distorting(later.distortion) &&
                            harmonicPower(later.distortion) >= kStationary * harmonicPower(*harmonics);
            }
            bool corrected = false;
            if (all && confirmed && stretches >= 3) {
                corrected = true;
                const int32_t at[4] = {stretchFrom, stretchFrom + (stretches + 1) / 3,
                                       stretchFrom + (2 * stretches + 1) / 3, blocksKept_};
                for (int t = 0; t < 3 && all; ++t) {
                    const HarmonicSums h = stretchRange(at[t], at[t + 1]);
                    ToneSums s;
                    s.n = h.gram[0][0], s.i = h.gram[0][1], s.q = h.gram[0][2];
                    s.ii = h.gram[1][1], s.iq = h.gram[1][2], s.qq = h.gram[2][2];
                    double v[3] = {h.rg[0], h.rg[1], h.rg[2]};
                    for (int32_t i = 3; i < terms_; ++i) {
                        for (int j = 0; j < 3; ++j) v[j] -= harmonics->coefficient[static_cast<size_t>(i)] * h.gram[j][i];
                    }
                    s.r = v[0], s.ri = v[1], s.rq = v[2];
                    third[t] = fitTone(s, shape, kLeastDeterminant);
                    third[t].meanSquare = variance;
                    n[t] = s.n;
                    all = third[t].solved;
                }
            }
            if (all) {
                // Harmonics the thirds could not be freed of would read as
                // scatter and drift: such a window is judged by its white
                // covariance alone.
                const bool clean = corrected || !confirmed;
                // Thirds fitted without the harmonics scatter with all that
                // the window's fundamental fit leaves, harmonics and noise.
                if (!corrected) variance = std::max(variance, v.fit.meanSquare);
                // Never below the white covariance: thirds that agree
                // better than it says share what they leave (a slow
                // ringing, a low interfering tone), which one window
                // cannot average away.
                if (variance > 0 && clean) inflation = std::max(1.0, scatterChiSquare(third, n, shape, variance) / 4.0);
                const std::complex<double> h1(third[0].re, third[0].im), h2(third[1].re, third[1].im),
                    h3(third[2].re, third[2].im);
                const std::complex<double> d1 = h2 - h1, d2 = h3 - h2;
                // The noise a drift must stand out of: the least that a
                // third's own fit leaves (a transient inflates the
                // window's residual, but hardly that of a third it decays
                // in).
                const double local = std::min({third[0].meanSquare, third[1].meanSquare, third[2].meanSquare, variance});
                const double v1 = complexVariance(third[0], shape, local, n[0]);
                const double v2 = complexVariance(third[1], shape, local, n[1]);
                const double v3 = complexVariance(third[2], shape, local, n[2]);
                // A third shorter than a period of the tone cannot tell a
                // drift from what harmonics or the tone's own phase do to a
                // short fit: such windows are not judged.
                const bool judged = clean;
                const bool drifts =
                    judged && (std::norm(d1) > kVisible * (v1 + v2) || std::norm(d2) > kVisible * (v2 + v3));
                const double least = std::min(limitDb / 8.685889638065037, limitDegrees / 57.29577951308232);
                const double h0 = std::abs(std::complex<double>(v.fit.re, v.fit.im));
                v.sensitive = judged && kVisible * std::max(v1 + v2, v2 + v3) <= std::pow(0.1 * least * h0, 2);
                // A drift too small to matter even if it went on for ever.
                const double h = std::abs(std::complex<double>(v.fit.re, v.fit.im));
                const double step = std::max(std::abs(d1), std::abs(d2)) / (h > 0 ? h : 1.0);
                const bool negligible = step * 8.685889638065037 <= kNegligible * limitDb &&
                                        step * 57.29577951308232 <= kNegligible * limitDegrees;
                if (drifts && !negligible) {
                    // Decaying by r a third, the response ends within
                    // |D2| r / (1 - r) of H3: the window's result lies at
                    // most that and its distance from H3 off the end.
                    const double r = std::abs(d1) > 0 ? std::abs(d2) / std::abs(d1) : 1e300;
                    if (r < kLeastDecay) {
                        // (Against the thirds' mean where they were fitted
                        // with the harmonics taken out: settling is the
                        // question here, not what harmonics do to a fit.)
                        const std::complex<double> whole = corrected ? (h1 + h2 + h3) / 3.0
                                                                     : std::complex<double>(v.fit.re, v.fit.im);
                        const double off = (std::abs(whole - h3) + std::abs(d2) * r / (1.0 - r)) / (h > 0 ? h : 1.0);
                        v.settled = off * 8.685889638065037 <= 0.1 * limitDb && off * 57.29577951308232 <= 0.1 * limitDegrees;
                    } else {
                        v.settled = false;
                    }
                }
            }
        }
        v.u = toneUncertainty(v.fit, shape, variance, window.n, inflation);
        return v;
    };
    auto within = [&](const ToneUncertainty& u) { return u.db <= limitDb && u.degrees <= limitDegrees; };

    // Where the tone came back, while the loop delay is unknown: after the
    // last quarter block that the fit of the dwell's last third leaves
    // more of than noise.
    int64_t earliest = windowStart_;
    p.delayGuessed = loopDelay_ < 0;
    if (loopDelay_ < 0) {
        const int32_t lateFrom = std::max(firstAtOrAfter(windowStart_), used - std::max(1, used / 3));
        const ToneFit late = fitTone(segmentRange(lateFrom, used), shape, kLeastDeterminant);
        if (late.solved) {
            const double power = late.x[0] * late.x[0] + late.x[1] * late.x[1];
            const double level = kVisible * late.meanSquare + kOnsetLevel * power;
            int32_t back = 0;
            for (int32_t m = used - 1; m >= 0; --m) {
                if (meanSquareAgainst(segments_[static_cast<size_t>(m)], late.x) > level) {
                    back = m + 1;
                    break;
                }
            }
            // As with a measured delay, the network's own (its FIRs' half
            // blocks) is the block after it that the window waits anyway.
            earliest = std::max<int64_t>(earliest, begin(back) - b.networkDelay + b.samples);
        }
    }

    // The window as chosen at the dwell's start, if the tone was back by then.
    bool drifted = false;  // an earlier start was judged not settled
    if (earliest <= windowStart_) {
        const Verdict nominal = judge(firstAtOrAfter(windowStart_), noise, distorting(d) ? &d : nullptr);
        if (!nominal.usable) return;  // too short to judge: the result stands as it is
        p.uncertaintyDb = nominal.u.db;
        p.uncertaintyDegrees = nominal.u.degrees;
        if (nominal.settled) {
            if (!within(nominal.u)) p.flags |= precise_flags::kUncertain;
            return;
        }
        drifted = true;
    }
    // Later windows, each a whole stretch later (harmonic sums are kept by
    // stretch), while the result stays within the limit.
    for (int32_t k = 0; k < blocksKept_; ++k) {
        const int32_t from = k * kQuarters;
        if (from >= used) break;
        if (begin(from) <= windowStart_ || begin(from) < earliest) continue;
        const ToneSums window = segmentRange(from, used);
        const HarmonicSums harmonic = harmonics_ ? stretchRange(k, blocksKept_) : HarmonicSums{};
        PrecisePoint moved = p;
        moved.distortion = PreciseDistortion{};
        const ToneFit fit = fitTone(window, shape, kLeastDeterminant);
        if (!fit.solved || window.n < b.samples) break;
        moved.re = fit.re, moved.im = fit.im, moved.offset = fit.x[2];
        moved.residual = std::sqrt(fit.meanSquare);
        moved.windowStart = static_cast<int32_t>(std::min<int64_t>(begin(from), 2000000000));
        moved.windowLength = window.n < 2e9 ? static_cast<int32_t>(window.n) : 2000000000;
        finishDistortion(harmonic, shape.sine, shape.cosine, moved);
        const PreciseDistortion& md = moved.distortion;
        const double variance = md.fitted && !(md.flags & distortion_flags::kUnsolvable)
                                    ? md.residual * md.residual
                                    : fit.meanSquare;
        const Verdict v = judge(from, variance, distorting(md) ? &md : nullptr);
        if (!v.usable) break;
        moved.uncertaintyDb = v.u.db;
        moved.uncertaintyDegrees = v.u.degrees;
        if (!within(v.u)) {
            // Shorter windows only grow more uncertain: the first settled
            // one out of reach says the dwell was too short.
            if (v.settled && (v.sensitive || !drifted)) moved.flags |= precise_flags::kUncertain;
            else moved.flags |= precise_flags::kNotSettled;
            p = moved;
            return;
        }
        // A drift was seen at an earlier start: a later window must show it
        // gone, with thirds that could have seen it.
        const bool shown = v.settled && (v.sensitive || !drifted);
        if (shown) {
            p = moved;
            return;
        }
        drifted = drifted || !v.settled;
        p = moved;
    }
    p.flags |= earliest > windowStart_ && p.windowStart < earliest ? precise_flags::kShortWindow
                                                                    : precise_flags::kNotSettled;
}

}  // namespace scopelab
