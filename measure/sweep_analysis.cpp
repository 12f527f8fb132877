#include "measure/sweep_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>

#include "base/number_text.h"
#include "filters/fftw_planner.h"
#include "measure/impulse_peak.h"

namespace scopelab {
namespace {

using Complex = std::complex<double>;

// A gate's weighted samples, the first at index `first` of the responses.
struct GatedSegment {
    int64_t first = 0;
    std::vector<double> values;
};

double decibels(double ratio) {
    if (!(ratio > 0)) return kSweepFloorDb;
    return std::max(kSweepFloorDb, 20 * std::log10(ratio));
}

double at(const std::vector<double>& h, int64_t n) {
    const int64_t size = static_cast<int64_t>(h.size());
    return h[static_cast<size_t>((n % size + size) % size)];
}

GatedSegment gated(const std::vector<double>& h, const SweepGate& g, double before, double after, double flat) {
    GatedSegment s;
    s.first = g.first;
    s.values.resize(static_cast<size_t>(std::max<int64_t>(0, g.last - g.first + 1)));
    for (int64_t n = g.first; n <= g.last; ++n) {
        const double u = static_cast<double>(n) - g.centre;
        const double r = u < 0 ? -u / before : u / after;
        double w = 1;
        if (r > flat) w = r >= 1 ? 0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (r - flat) / (1 - flat));
        s.values[static_cast<size_t>(n - g.first)] = w * at(h, n);
    }
    return s;
}

// sum s[m] e^(-j w (first + m)), w = 2 pi hz / rate, with the rotation
// recomputed exactly every 1024 samples.
Complex transformAt(const GatedSegment& s, double hz, int32_t rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const Complex step = std::polar(1.0, -w);
    Complex sum = 0;
    const size_t n = s.values.size();
    for (size_t start = 0; start < n; start += 1024) {
        Complex z = std::polar(1.0, -w * static_cast<double>(s.first + static_cast<int64_t>(start)));
        const size_t end = std::min(n, start + 1024);
        for (size_t m = start; m < end; ++m) {
            sum += s.values[m] * z;
            z *= step;
        }
    }
    return sum;
}

ResponseRow rowOf(double hz, Complex h, double removedDelay, int32_t rate) {
    if (removedDelay != 0) h *= std::polar(1.0, 2 * std::numbers::pi * hz / rate * removedDelay);
    return {hz, decibels(std::abs(h)), wrapDegrees(std::arg(h) * 180 / std::numbers::pi)};
}

// Every bin of the segment zero-padded to a power of two, from low to high.
ResponseCurve everyBin(const GatedSegment& s, double low, double high, double removedDelay, int32_t rate) {
    int64_t n = 1;
    while (n < static_cast<int64_t>(s.values.size())) n *= 2;
    const size_t bins = static_cast<size_t>(n / 2 + 1);
    double* data = nullptr;
    fftw_plan plan = nullptr;
    {
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        data = fftw_alloc_real(2 * bins);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), data, reinterpret_cast<fftw_complex*>(data), FFTW_ESTIMATE);
    }
    std::fill(data, data + 2 * bins, 0.0);
    std::copy(s.values.begin(), s.values.end(), data);
    fftw_execute(plan);
    const Complex* x = reinterpret_cast<const Complex*>(data);
    ResponseCurve curve;
    for (size_t k = 0; k < bins; ++k) {
        const double hz = static_cast<double>(k) * rate / static_cast<double>(n);
        if (hz < low || hz > high) continue;
        // The segment starts at `first`, not at 0.
        const double turns =
            static_cast<double>(k) * static_cast<double>(((s.first % n) + n) % n) / static_cast<double>(n);
        const Complex h = x[k] * std::polar(1.0, -2 * std::numbers::pi * (turns - std::floor(turns)));
        curve.push_back(rowOf(hz, h, removedDelay, rate));
    }
    {
        const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
        fftw_destroy_plan(plan);
        fftw_free(data);
    }
    return curve;
}

bool finiteIn(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// |transform| of a gated segment at any frequency, for the harmonics and the
// fundamental they are relative to: one transform of the segment padded to
// four times a power of two at least its length, with its time origin at the
// gate's centre (so that a response there has a spectrum that hardly turns
// from bin to bin), interpolated linearly between bins.
class GateSpectrum {
public:
    GateSpectrum(const GatedSegment& s, double centre, int32_t rate) : rate_(rate) {
        n_ = 4;
        while (n_ < 4 * static_cast<int64_t>(s.values.size())) n_ *= 2;
        const size_t bins = static_cast<size_t>(n_ / 2 + 1);
        double* data = nullptr;
        fftw_plan plan = nullptr;
        {
            const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
            data = fftw_alloc_real(2 * bins);
            plan =
                fftw_plan_dft_r2c_1d(static_cast<int>(n_), data, reinterpret_cast<fftw_complex*>(data), FFTW_ESTIMATE);
        }
        std::fill(data, data + 2 * bins, 0.0);
        const int64_t origin = static_cast<int64_t>(std::llround(centre));
        for (size_t m = 0; m < s.values.size(); ++m) {
            const int64_t at = ((s.first + static_cast<int64_t>(m) - origin) % n_ + n_) % n_;
            data[at] = s.values[m];
        }
        fftw_execute(plan);
        const Complex* x = reinterpret_cast<const Complex*>(data);
        bins_.assign(x, x + bins);
        {
            const std::lock_guard<std::mutex> planning(fftwPlannerMutex());
            fftw_destroy_plan(plan);
            fftw_free(data);
        }
    }

    double magnitudeAt(double hz) const {
        const double position =
            std::clamp(hz * static_cast<double>(n_) / rate_, 0.0, static_cast<double>(bins_.size() - 1));
        const size_t k = std::min(static_cast<size_t>(position), bins_.size() - 2);
        const double t = position - static_cast<double>(k);
        return std::abs((1 - t) * bins_[k] + t * bins_[k + 1]);
    }

private:
    int32_t rate_;
    int64_t n_ = 0;
    std::vector<Complex> bins_;
};

}  // namespace

Status analyseSweep(const SweepPlan& plan, const SweepResponses& responses, const SweepAnalysisSettings& s,
                    SweepResult& result) {
    const std::vector<double>& h = responses.linear;
    const int32_t rate = plan.rate;
    const int64_t size = static_cast<int64_t>(h.size());
    if (rate <= 0 || size < plan.captureLength() || size < 16 || responses.harmonics.size() != h.size())
        return Status::failure("sweep: the responses do not belong to this sweep");
    if (!finiteIn(s.gateBeforeMs, 0, 1e4) || !finiteIn(s.gateAfterMs, 0, 1e4) || s.gateAfterMs <= 0)
        return Status::failure(
            "sweep: the gate must be 0 to 10000 ms before the peak and above 0 to 10000 ms after it");
    if (s.points < 2 || s.points > kSweepMostPoints)
        return Status::failure("sweep: the points must be 2 to " + std::to_string(kSweepMostPoints));
    if (s.highestHarmonic < 1 || s.highestHarmonic > kSweepHighestHarmonic)
        return Status::failure("sweep: the highest harmonic must be 1 to " + std::to_string(kSweepHighestHarmonic));
    const double low = s.lowHz == 0 ? plan.startHz : s.lowHz;
    const double high = s.highHz == 0 ? plan.stopHz : s.highHz;
    if (!finiteIn(low, 1e-3, 0.5 * rate) || !finiteIn(high, low, 0.5 * rate) || high <= low)
        return Status::failure("sweep: the response's frequencies must rise from above 0 to at most half the rate");

    SweepResult r;
    r.rate = rate;
    // The peak: where the loop delay and the tail leave the linear response.
    const int64_t searched = std::clamp<int64_t>(plan.tail, 1, size - 1);
    for (int64_t n = 0; n <= searched; ++n)
        if (std::abs(h[static_cast<size_t>(n)]) > std::abs(r.peak)) {
            r.peak = h[static_cast<size_t>(n)];
            r.peakIndex = n;
        }
    r.delaySamples = impulsePeakTime(h, r.peakIndex);
    if (s.removeDelay) r.removedDelaySamples = r.delaySamples;

    // The gates, highest harmonic first.
    const int32_t highest = plan.harmonicsInBand(s.highestHarmonic);
    r.highestHarmonic = highest;
    const double before = s.gateBeforeMs * 1e-3 * rate, after = s.gateAfterMs * 1e-3 * rate;
    auto advance = [&](int32_t k) { return k <= 1 ? 0.0 : plan.harmonicAdvance(k); };
    std::vector<double> befores(static_cast<size_t>(highest + 1)), afters(static_cast<size_t>(highest + 1));
    r.gates.resize(static_cast<size_t>(highest));
    for (int32_t k = highest; k >= 1; --k) {
        const double centre = r.delaySamples - advance(k);
        // Halfway to the next harmonic on either side; the linear gate as asked
        // within that.
        const double halfBelow = 0.5 * (advance(k + 1) - advance(k));
        const double b = k == 1 ? std::min(before, halfBelow) : halfBelow;
        const double a = k == 1 ? after : 0.5 * (advance(k) - advance(k - 1));
        befores[static_cast<size_t>(k)] = b;
        afters[static_cast<size_t>(k)] = a;
        r.gates[static_cast<size_t>(k - 1)] = {k, centre, static_cast<int64_t>(std::ceil(centre - b)),
                                               static_cast<int64_t>(std::floor(centre + a))};
    }
    // The linear gate ends before the highest harmonic's, wrapped round.
    SweepGate& linear = r.gates.front();
    const int64_t harmonicStart = highest > 1 ? r.gates.back().first + size : size;
    if (linear.last >= harmonicStart - 1) {
        linear.last = harmonicStart - 2;
        afters[1] = static_cast<double>(linear.last) - linear.centre + 1;
    }
    if (linear.last <= r.peakIndex)
        return Status::failure("sweep: the gate leaves no room for the response; " + plan.lengthText());

    // The noise floor, from the quiet stretch's second half.
    const int64_t quietFirst = linear.last + 1 + (harmonicStart - linear.last - 1) / 2;
    if (harmonicStart - quietFirst >= 64) {
        double sum = 0;
        for (int64_t n = quietFirst; n < harmonicStart; ++n) sum += at(h, n) * at(h, n);
        const double rms = std::sqrt(sum / static_cast<double>(harmonicStart - quietFirst));
        r.noiseFloorDb = decibels(r.peak != 0 ? rms / std::abs(r.peak) : 0);
    } else {
        r.noiseFloorDb = std::numeric_limits<double>::quiet_NaN();
    }

    std::vector<GatedSegment> segments;
    for (int32_t k = 1; k <= highest; ++k)
        segments.push_back(gated(k == 1 ? h : responses.harmonics, r.gates[static_cast<size_t>(k - 1)],
                                 std::max(befores[static_cast<size_t>(k)], 1e-9), afters[static_cast<size_t>(k)],
                                 k == 1 ? 0.75 : 0.0));

    std::vector<double> logHz(static_cast<size_t>(s.points));
    for (int32_t i = 0; i < s.points; ++i)
        logHz[static_cast<size_t>(i)] =
            i == s.points - 1 ? high : low * std::pow(high / low, static_cast<double>(i) / (s.points - 1));
    if (s.everyBin) {
        r.response = everyBin(segments.front(), low, high, r.removedDelaySamples, rate);
        if (r.response.size() > static_cast<size_t>(kSweepMostPoints))
            return Status::failure("sweep: every bin gives " + std::to_string(r.response.size()) +
                                   " points, more than " + std::to_string(kSweepMostPoints) +
                                   "; ask for log-spaced points or a shorter gate");
    }

    // The fundamental the harmonics are relative to: the linear response
    // through a gate like theirs (raised cosine, halfway to H2 on either
    // side), so that both are smoothed alike and a slow wave under the
    // response (what an even-order distortion's constant leaves) weighs as
    // little in it as in them.
    const double half = 0.5 * advance(2);
    SweepGate fundamentalGate{1, r.delaySamples, static_cast<int64_t>(std::ceil(r.delaySamples - half)),
                              static_cast<int64_t>(std::floor(r.delaySamples + half))};
    const GateSpectrum fundamental(gated(h, fundamentalGate, half, half, 0.0), fundamentalGate.centre, rate);
    std::vector<GateSpectrum> harmonicSpectra;
    for (int32_t k = 2; k <= highest; ++k)
        harmonicSpectra.emplace_back(segments[static_cast<size_t>(k - 1)], r.gates[static_cast<size_t>(k - 1)].centre,
                                     rate);

    // A harmonic is given where the sweep ran at its full level both at the
    // fundamental and at the harmonic: above the fade-in's end and up to the
    // fade-out's start.
    const double octave = plan.rateSeconds * std::numbers::ln2 * rate;
    const double fadedIn = plan.startHz * std::exp2(static_cast<double>(plan.fadeIn) / octave);
    const double limit = std::min(plan.stopHz * std::exp2(-static_cast<double>(plan.fadeOut) / octave), 0.5 * rate);
    for (double hz : logHz) {
        if (!s.everyBin)
            r.response.push_back(rowOf(hz, transformAt(segments.front(), hz, rate), r.removedDelaySamples, rate));
        const double h1 = fundamental.magnitudeAt(hz);
        SweepHarmonicRow row;
        row.hz = hz;
        row.fundamentalDb = decibels(plan.level * h1);
        for (int32_t k = 2; k <= highest; ++k) {
            if (hz < fadedIn || k * hz > limit) continue;
            const double hk = harmonicSpectra[static_cast<size_t>(k - 2)].magnitudeAt(k * hz);
            row.harmonicDb[static_cast<size_t>(k - 2)] = h1 > 0 ? decibels(hk / h1) : kSweepFloorDb;
            row.measured = static_cast<uint16_t>(row.measured | (1u << (k - 2)));
        }
        r.harmonics.push_back(row);
    }

    r.impulse.assign(h.begin(), h.begin() + std::min<int64_t>(harmonicStart, size));
    result = std::move(r);
    return {};
}

}  // namespace scopelab
