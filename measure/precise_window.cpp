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
//   matter, or lie within the noise). Thirds shorter than a period of the
//   tone are judged instead by where the window's fit leaves its residual
//   (a transient leaves more in the first third than in the last), and a
//   tone that fades (a resonance still ringing) leaves the window unsettled
//   by as much as it moves the result.
// - An unsettled window begins a block later, and again, while the window
//   stays a block long, until one has settled; one that has settled with an
//   uncertainty out of reach flags the point uncertain; otherwise the point
//   is flagged not settled.
// - The uncertainty: the white-residual covariance of the fit (the
//   residual's mean square after the harmonic fit), inflated by how much
//   more the thirds scatter about the result than that covariance says;
//   where the segments show steady tones away from f (an interferer), the
//   white covariance of what they leave and their leakage through the
//   window's kernel instead, and the thirds judged without them.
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
// A window's first third that its fit leaves this many times the residual
// of its last third holds a transient.
constexpr double kTransientExcess = 4.0;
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
    const PartsCovariance p = partsCovariance(fit, shape, variance / n);
    return p.aa + p.bb;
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
        // re = a, im = -b.
        const PartsCovariance p = partsCovariance(thirds[t], shape, variance / n[t]);
        const double c00 = p.aa, c01 = -p.ab, c11 = p.bb;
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

// Steady tones in what the window's fit leaves (an interferer, hum): their
// leakage into the fit through the window's kernel is what repeated sweeps
// scatter by, since their phase against the window differs from sweep to
// sweep. Spread as white noise, or scaled from shorter fits, their power
// says little about it: the kernel's sidelobes fall as 1/(distance) and
// pass through nulls.
//
// Each quarter-block segment's share of the window's fit error, h_m (what
// the segment's residual would move H by), is a geometric sequence w^m for
// a steady tone at the distance nu segments^-1 from f, less the fit's
// own part of it; its periodogram shows the tone, and a tone found at nu
// with amplitude c moves H by c D(nu), D the sum of w^m over the window.
struct Interference {
    bool found = false;
    double leakage = 0;  // E|dH|^2 of the tones found, over their phase
    // |dH|^2 of a tone that fades (a resonance still ringing from the step
    // or from earlier points): the response has not settled by that much.
    double fading = 0;
    double rest = 0;     // E|dH|^2 of the rest, as white residual
    // The fit of each of the window's thirds without the tones found.
    std::complex<double> third[3] = {0, 0, 0};
};

// Windows of more segments are judged by the thirds' scatter alone (the
// periodogram's cost grows as the square).
constexpr int32_t kMostToneSegments = 128;
// Steady tones taken out, strongest first.
constexpr int32_t kMostTones = 2;
// A periodogram peak this many times its mean is a tone, not noise (white
// noise reaches it in about one window in e^8 / (2 M), one in fifty at 30
// segments, where taking its peak out changes the result little).
constexpr double kToneContrast = 8;
// A tone within this fraction of 1/T of where the segments fold a harmonic
// that the fit found at least half as strong is that harmonic.
constexpr double kHarmonicMatch = 0.5;
// Tones weaker than this re the response (-120 dB) are the float's own
// rounding of the tones.
constexpr double kLeastTone = 1e-6;
// A tone this fraction stronger just before the window than over it fades.
constexpr double kFading = 0.1;
// How many times the fading tones' leakage, as found, a window's result may
// still be off by.
constexpr double kRingingMargin = 2.0;

double power(const std::complex<double>* h, int32_t count, double nu) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * nu);
    std::complex<double> z = 1, sum = 0;
    for (int32_t m = 0; m < count; ++m) sum += h[m] * z, z *= step;
    return std::norm(sum);
}

// D, the sum of w^m (w = e^(2 pi i nu)) over a window of `count` segments:
// a tone c w^m in the segments' shares moves H by c D.
std::complex<double> kernelSum(double nu, int32_t count) {
    std::complex<double> d = 0;
    const std::complex<double> step = std::polar(1.0, 2 * M_PI * nu);
    std::complex<double> z = 1;
    for (int32_t m = 0; m < count; ++m) d += z, z *= step;
    return d;
}

// The periodogram of h, zero-padded to `size` (a power of two, at most
// 2 kMostToneSegments), at nu = k / size: an FFT in place.
void periodogram(const std::complex<double>* h, int32_t count, int32_t size, double* out) {
    std::complex<double> a[2 * kMostToneSegments];
    for (int32_t k = 0; k < size; ++k) a[k] = k < count ? h[k] : 0.0;
    for (int32_t i = 1, j = 0; i < size; ++i) {
        int32_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int32_t length = 2; length <= size; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / length);
        for (int32_t i = 0; i < size; i += length) {
            std::complex<double> z = 1;
            for (int32_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * z;
                a[i + k] = u + v, a[i + k + length / 2] = u - v;
                z *= step;
            }
        }
    }
    for (int32_t k = 0; k < size; ++k) out[k] = std::norm(a[k]);
}

// The peak of the periodogram of h within `width` of `at`, by golden sections.
double peakNear(const std::complex<double>* h, int32_t count, double at, double width) {
    double lo = at - width, hi = at + width;
    constexpr double kGolden = 0.6180339887498949;
    double a = hi - kGolden * (hi - lo), b = lo + kGolden * (hi - lo);
    double pa = power(h, count, a), pb = power(h, count, b);
    for (int i = 0; i < 20; ++i) {
        if (pa > pb) {
            hi = b, b = a, pb = pa, a = hi - kGolden * (hi - lo), pa = power(h, count, a);
        } else {
            lo = a, a = b, pa = pb, b = lo + kGolden * (hi - lo), pb = power(h, count, b);
        }
    }
    return 0.5 * (lo + hi);
}

// `segment` the window's `count` segments, `fit` its fit over `n` samples;
// `period` the tone's period and `length` a segment's, in samples;
// `harmonics` the harmonic fit where it found harmonics; `cut` where the
// window's thirds begin and end, in segments from its start; `before` the
// segments before the window that may be read (segment[-before] on).
Interference findInterference(const ToneSums* segment, int32_t count, const ToneFit& fit, const ToneShape& shape,
                              double n, double period, double length, const PreciseDistortion* harmonics,
                              const int32_t cut[4], int32_t before) {
    Interference out;
    if (count < 6 || count > kMostToneSegments || !fit.solved || !(n > 0)) return out;
    // A change v of the fit's sums as the change of H it makes.
    auto toH = [&](const double v[3]) {
        double eta[2];
        for (int r = 0; r < 2; ++r) {
            eta[r] = (fit.inverse[r][0] * v[0] + fit.inverse[r][1] * v[1] + fit.inverse[r][2] * v[2]) / n;
        }
        return std::complex<double>(eta[0] + eta[1] * shape.sine, -eta[1] * shape.cosine);
    };
    // What a segment's residual would move H by.
    auto share = [&](const ToneSums& s) {
        const double* x = fit.x;
        const double rho[3] = {s.ri - (x[0] * s.ii + x[1] * s.iq + x[2] * s.i),
                               s.rq - (x[0] * s.iq + x[1] * s.qq + x[2] * s.q),
                               s.r - (x[0] * s.i + x[1] * s.q + x[2] * s.n)};
        return toH(rho);
    };
    // h_m, and the fit's own part of it: a segment's residual lacks its
    // Gram matrix times the fit's error, which the tones' w^m miss where
    // the segment holds no whole number of the tone's periods.
    std::complex<double> h[kMostToneSegments], own[3][kMostToneSegments];
    double weight[kMostToneSegments];
    double total = 0;
    for (int32_t m = 0; m < count; ++m) {
        const ToneSums& s = segment[m];
        h[m] = share(s);
        weight[m] = s.n / n;
        total += std::norm(h[m]);
        const double column[3][3] = {{s.ii, s.iq, s.i}, {s.iq, s.qq, s.q}, {s.i, s.q, s.n}};
        for (int i = 0; i < 3; ++i) own[i][m] = toH(column[i]);
    }
    if (!(total > 0)) return out;
    // The same of the segments just before the window.
    std::complex<double> earlier[kMostToneSegments], earlierOwn[3][kMostToneSegments];
    for (int32_t m = 0; m < before; ++m) {
        const ToneSums& s = segment[m - before];
        earlier[m] = share(s);
        const double column[3][3] = {{s.ii, s.iq, s.i}, {s.iq, s.qq, s.q}, {s.i, s.q, s.n}};
        for (int i = 0; i < 3; ++i) earlierOwn[i][m] = toH(column[i]);
    }

    struct Tone {
        double nu = 0;
        std::complex<double> c;
    };
    Tone found[kMostTones];
    int32_t tones = 0;
    std::complex<double> rest[kMostToneSegments], probe[kMostToneSegments];
    double left = total;
    double fitError[3] = {0, 0, 0};  // the own part's coefficients
    // h by least squares on the tones' w^m (a complex amplitude each) and
    // the fit's own part (three real ones); `rest` what is left.
    auto solve = [&](int32_t fitted) {
        constexpr int kMostColumns = 2 * kMostTones + 3;
        const int size = 2 * fitted + 3;
        double g[kMostColumns][kMostColumns + 1] = {};
        std::complex<double> column[kMostColumns];
        std::complex<double> w[kMostTones], step[kMostTones];
        for (int32_t k = 0; k < fitted; ++k) step[k] = std::polar(1.0, 2 * M_PI * found[k].nu);
        // The columns at m, each tone's w^m by steps from m = 0.
        auto columns = [&](int32_t m) {
            for (int32_t k = 0; k < fitted; ++k) {
                w[k] = m == 0 ? std::complex<double>(1) : w[k] * step[k];
                column[2 * k] = w[k], column[2 * k + 1] = std::complex<double>(0, 1) * w[k];
            }
            for (int i = 0; i < 3; ++i) column[2 * fitted + i] = own[i][m];
        };
        for (int32_t m = 0; m < count; ++m) {
            columns(m);
            for (int j = 0; j < size; ++j) {
                for (int k = j; k < size; ++k) g[j][k] += (std::conj(column[j]) * column[k]).real();
                g[j][size] += (std::conj(column[j]) * h[m]).real();
            }
        }
        for (int j = 0; j < size; ++j) {
            for (int k = 0; k < j; ++k) g[j][k] = g[k][j];
        }
        // Gaussian elimination with partial pivoting.
        double scale = 0;
        for (int j = 0; j < size; ++j) scale = std::max(scale, g[j][j]);
        for (int j = 0; j < size; ++j) {
            int pivot = j;
            for (int k = j + 1; k < size; ++k) {
                if (std::fabs(g[k][j]) > std::fabs(g[pivot][j])) pivot = k;
            }
            if (!(std::fabs(g[pivot][j]) > 1e-12 * scale)) return false;
            for (int k = 0; k <= size; ++k) std::swap(g[j][k], g[pivot][k]);
            for (int r = 0; r < size; ++r) {
                if (r == j) continue;
                const double f = g[r][j] / g[j][j];
                for (int k = j; k <= size; ++k) g[r][k] -= f * g[j][k];
            }
        }
        double theta[kMostColumns];
        for (int j = 0; j < size; ++j) theta[j] = g[j][size] / g[j][j];
        for (int32_t k = 0; k < fitted; ++k) found[k].c = std::complex<double>(theta[2 * k], theta[2 * k + 1]);
        for (int i = 0; i < 3; ++i) fitError[i] = theta[2 * fitted + i];
        left = 0;
        for (int32_t m = 0; m < count; ++m) {
            columns(m);
            rest[m] = h[m];
            for (int j = 0; j < size; ++j) rest[m] -= theta[j] * column[j];
            left += std::norm(rest[m]);
        }
        return std::isfinite(left);
    };
    // A tone's amplitude in the returning signal, from its share of h.
    auto amplitude = [&](const Tone& tone) {
        return std::sqrt(2 * fit.meanSquare * std::norm(tone.c) * count / total);
    };
    if (!solve(0)) return out;
    int32_t grid = 1;  // at most half a bin apart
    while (grid < 2 * count) grid <<= 1;
    double spectrum[2 * kMostToneSegments];
    while (tones < kMostTones) {
        // The strongest peak at least a window's width (1/T) from f.
        periodogram(rest, count, grid, spectrum);
        double best = 0, at = 0;
        for (int32_t k = 0; k < grid; ++k) {
            const double nu = 2 * k < grid ? static_cast<double>(k) / grid : static_cast<double>(k) / grid - 1;
            if (std::fabs(nu) * count < 1) continue;
            if (spectrum[k] > best) best = spectrum[k], at = nu;
        }
        if (!(best > kToneContrast * left)) break;
        found[tones].nu = peakNear(rest, count, at, 1.0 / grid);
        if (!solve(++tones)) return Interference{};
        // Tones near the float's own rounding are no interference.
        if (amplitude(found[tones - 1]) < kLeastTone * std::hypot(fit.re, fit.im)) {
            if (!solve(--tones)) return Interference{};
            break;
        }
    }
    if (tones == 0) return out;
    // Two tones close together pull each other's peak: each is placed
    // again with the other taken out.
    for (int32_t pass = 0; pass < 2 && tones > 1; ++pass) {
        for (int32_t k = 0; k < tones; ++k) {
            for (int32_t m = 0; m < count; ++m) {
                probe[m] = rest[m] + found[k].c * std::polar(1.0, 2 * M_PI * found[k].nu * m);
            }
            found[k].nu = peakNear(probe, count, found[k].nu, 0.5 / count);
            if (!solve(tones)) return Interference{};
        }
    }
    // A steady tone was as strong before the window; one that was stronger
    // fades (a resonance ringing after the step, or still from earlier
    // points): the response has not settled, for the drift to show, and by
    // as much as the fading tones move H. (Against what the other tones
    // found would have left there; a tone within 2/T of f is mostly taken
    // up by the fit itself, and not judged.)
    double fading = 0;
    for (int32_t k = 0; k < tones && before > 0; ++k) {
        const Tone& tone = found[k];
        if (std::fabs(tone.nu) * count < 2) continue;
        const double now = std::abs(tone.c);
        std::complex<double> sum = 0;
        for (int32_t m = -before; m < 0; ++m) {
            // (Less the fit's own part there, which a fit thrown off by a
            // strong tone puts into every segment.)
            std::complex<double> e = earlier[m + before];
            for (int i = 0; i < 3; ++i) e -= fitError[i] * earlierOwn[i][m + before];
            for (int32_t j = 0; j < tones; ++j) {
                if (j != k) e -= found[j].c * std::polar(1.0, 2 * M_PI * found[j].nu * m);
            }
            sum += e * std::polar(1.0, -2 * M_PI * tone.nu * m);
        }
        const double then = std::abs(sum) / before;
        const double spread = std::sqrt(left / count / before);
        if (then - now > kFading * now && then - now > 4 * spread) fading += std::abs(tone.c * kernelSum(tone.nu, count));
    }
    if (fading > 0) {
        Interference ringing;
        ringing.fading = fading * fading;
        return ringing;
    }
    for (int32_t k = 0; k < tones; ++k) {
        const Tone& tone = found[k];
        // A tone that the harmonic fit took as one of its harmonics (one
        // at (k - 1) f from f, or its image at -(k + 1) f, as the segments
        // alias them, and at least half as strong) is the device's own as
        // far as one window can tell: phase-locked, it does not scatter.
        if (harmonics != nullptr) {
            const double distance = tone.nu / length;  // cycles a sample from f
            for (int j = 2; j <= PreciseDistortion::kHighest; ++j) {
                const double strength = harmonics->harmonic[static_cast<size_t>(j - 2)];
                if (!harmonics->measured(j) || strength < 0.5 * amplitude(tone)) continue;
                for (const int sign : {1, -1}) {
                    double off = distance - sign * (j - sign) / period;
                    off -= std::round(off * length) / length;
                    if (std::fabs(off) * length * count < kHarmonicMatch) return Interference{};
                }
            }
        }
        // Steady, it moves H by c D, D the sum of w^m over the window.
        out.leakage += std::norm(tone.c * kernelSum(tone.nu, count));
    }
    out.found = true;
    // Each third's fit as the window's and the rest's share of the third.
    for (int t = 0; t < 3; ++t) {
        std::complex<double> sum = 0;
        double part = 0;
        for (int32_t m = cut[t]; m < cut[t + 1]; ++m) sum += rest[m], part += weight[m];
        out.third[t] = std::complex<double>(fit.re, fit.im) + (part > 0 ? sum / part : 0.0);
    }
    // The rest as white: the fit and its own part took six of the 2M
    // degrees of freedom, each tone three (its place and c).
    const double freedom = 2.0 * count - 6.0 - 3.0 * tones;
    out.rest = left * 2.0 * count / std::max(1.0, freedom);
    return out;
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
        sum.add(c, kMostTerms);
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
    for (int32_t j = from; j < to; ++j) sum.add(blockSums_[static_cast<size_t>(j)], terms_);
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
    // Steady tones are looked for until a window shows none (a later,
    // shorter one would not show them either): the search costs a few
    // periodograms of the window's stretches.
    bool seekTones = true;
    auto judge = [&](int32_t from, double variance, const PreciseDistortion* harmonics) {
        Verdict v;
        const ToneSums window = segmentRange(from, used);
        v.fit = fitTone(window, shape, kLeastDeterminant);
        v.n = window.n;
        if (!v.fit.solved || window.n < b.samples) return v;
        v.usable = true;
        const int32_t parts = used - from;
        const int32_t cut[4] = {from, from + (parts + 1) / 3, from + (2 * parts + 1) / 3, used};
        const int32_t within[4] = {0, cut[1] - from, cut[2] - from, parts};
        const Interference tones = !seekTones ? Interference{} :
            findInterference(&segments_[static_cast<size_t>(from)], parts, v.fit, shape, window.n,
                             b.rate / std::max(1e-9, static_cast<double>(b.hz)), static_cast<double>(span) / kQuarters,
                             harmonics, within, std::min(from, std::min(kMostToneSegments, parts / 2)));
        seekTones = tones.found || tones.fading > 0;
        double inflation = 1;
        v.settled = true;
        if (parts >= 3) {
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
            // Steady tones found in the window move each third's fit by
            // their leakage into it: a drift is judged without them.
            for (int t = 0; t < 3 && all && tones.found; ++t) {
                third[t].re = tones.third[t].real(), third[t].im = tones.third[t].imag();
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
                // Thirds still holding the harmonics cannot tell a drift
                // from what the harmonics do to a short fit, nor can thirds
                // shorter than a period of the tone from what a residual
                // that is not white does to so short a fit (a device's own
                // rounding, shaped by its poles, moved such thirds of a
                // high-pass's points far down its slope by 30 times their
                // white noise): such windows are not judged for a drift,
                // where the window holds two periods (a shorter one's fit
                // takes up what it leaves, and its thirds are judged).
                const double period = b.rate / std::max(1e-9, static_cast<double>(b.hz));
                const bool shortThirds = std::min({n[0], n[1], n[2]}) < period && window.n >= 2 * period;
                const bool judged = clean && !shortThirds;
                const bool drifts =
                    judged && (std::norm(d1) > kVisible * (v1 + v2) || std::norm(d2) > kVisible * (v2 + v3));
                const double least = std::min(limitDb / 8.685889638065037, limitDegrees / 57.29577951308232);
                const double h0 = std::abs(std::complex<double>(v.fit.re, v.fit.im));
                v.sensitive = judged && kVisible * std::max(v1 + v2, v2 + v3) <= std::pow(0.1 * least * h0, 2);
                if (shortThirds && clean) {
                    // Short thirds are judged by where the window's fit
                    // leaves its residual instead: a transient leaves more
                    // in the first third than in the last, a device's own
                    // noise about as much. One that moves the window's fit
                    // by a tenth of the limit leaves at least the mean
                    // square of a sine three times that over the first
                    // third (a third of the samples, wholly along the tone).
                    const double early = meanSquareAgainst(segmentRange(cut[0], cut[1]), v.fit.x);
                    const double late = meanSquareAgainst(segmentRange(cut[2], cut[3]), v.fit.x);
                    const double matters = 0.5 * std::pow(3 * 0.1 * least * h0, 2);
                    // And their steps, taken as noise (which the thirds'
                    // scatter sized the uncertainty by), put the result
                    // within a tenth of the limit three times over, or
                    // leave it beyond the limit itself (uncertain, then).
                    const ToneUncertainty spread = toneUncertainty(v.fit, shape, variance, window.n, inflation);
                    const bool quiet = 3 * spread.db <= 0.1 * limitDb && 3 * spread.degrees <= 0.1 * limitDegrees;
                    const bool beyond = spread.db > limitDb || spread.degrees > limitDegrees;
                    v.settled = early <= kTransientExcess * late + kNegligible * matters && (quiet || beyond);
                    v.sensitive = kTransientExcess * late <= matters;
                }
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
                        v.settled = v.settled && off * 8.685889638065037 <= 0.1 * limitDb &&
                                    off * 57.29577951308232 <= 0.1 * limitDegrees;
                    } else {
                        v.settled = false;
                    }
                }
            }
        }
        if (tones.found) {
            // The rest as white residual of that level, and the tones'
            // leakage the same in every direction (over their phase).
            const double unit = complexVariance(v.fit, shape, 1.0, window.n);
            v.u = toneUncertainty(v.fit, shape, unit > 0 ? tones.rest / unit : variance, window.n);
            const double h = std::abs(std::complex<double>(v.fit.re, v.fit.im));
            const double each = std::sqrt(0.5 * tones.leakage) / (h > 0 ? h : 1.0);
            v.u.db = std::hypot(v.u.db, 8.685889638065037 * each);
            v.u.degrees = std::hypot(v.u.degrees, 57.29577951308232 * each);
            return v;
        }
        v.u = toneUncertainty(v.fit, shape, variance, window.n, inflation);
        if (tones.fading > 0 && v.u.db <= limitDb && v.u.degrees <= limitDegrees) {
            // A ringing tone that moves H by more than a tenth of the limit
            // has not settled, however little the thirds drift (a slow
            // resonance moves each third by its leakage, not by a trend),
            // where the uncertainty would pass the window. Counted twice:
            // fitted as steady, a decaying tone reads less than it moves H
            // by, and the part of it that the stretches fold within 1/T of
            // the test tone is not seen at all.
            const double h = std::abs(std::complex<double>(v.fit.re, v.fit.im));
            const double off = kRingingMargin * std::sqrt(tones.fading) / (h > 0 ? h : 1.0);
            if (off * 8.685889638065037 > 0.1 * limitDb || off * 57.29577951308232 > 0.1 * limitDegrees) {
                v.settled = false;
            }
        }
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
            // one out of reach says the dwell was too short. An unsettled
            // one may owe its uncertainty to the transient in its start
            // (a high-pass's, at a point far down its slope, lasts many
            // blocks): a later window may yet pass.
            if (!v.settled) {
                drifted = true;
                p = moved;
                continue;
            }
            if (v.sensitive || !drifted) moved.flags |= precise_flags::kUncertain;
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
