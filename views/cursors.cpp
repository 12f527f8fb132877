/*
 * Turns a cursor's position into the values under it, and those values into the text of the
 * readout. The read functions invert the mapping from data to pixels for the oscilloscope, the
 * spectrum and the response, and pick the nearest sample, bin or sweep point. For a response,
 * precisePoints() first matches the precise measurement to the sweep; readResponse(),
 * highestPoint() and halfPowerPoints() all take their levels through it, so they agree on which
 * points count. The functions keep no state, and input that cannot be read gives a reading not
 * marked valid, an index of -1 or an empty text.
 */
#include "views/cursors.h"

#include "views/sine_level.h"

#include <algorithm>
#include <cmath>

#include "views/axis_numbers.h"
#include "views/point_math.h"
#include "views/sine_level.h"

namespace scopelab::cursors {
namespace {

// The y of point `index` of subpath `which`, if there is one.
bool pointOf(const Path& path, int which, int32_t index, float& y) {
    // A Move opens a subpath and is its point 0, and each Line after it is the next point; other
    // elements are not counted. Starting at -1 makes the first Move subpath 0.
    int sub = -1;
    int32_t at = 0;
    for (const PathElement& e : path.elements()) {
        if (e.op == PathOp::Move) {
            ++sub;
            at = 0;
        } else if (e.op != PathOp::Line) {
            continue;
        } else {
            ++at;
        }
        if (sub == which && at == index) {
            y = e.y;
            return true;
        }
        // The wanted subpath has ended without reaching the index, so the trace has no such point
        // and the caller shows no value for that channel.
        if (sub > which) return false;
    }
    return false;
}

// The nearest whole index for x / step, clamped to [0, last]; -1 without one.
int32_t nearestIndex(double position, int32_t last) {
    // Clamping comes before the conversion to an integer, so a position far outside the view
    // cannot overflow it: with last 5, 7.4 gives 5 and -3 gives 0.
    if (!std::isfinite(position) || last < 0) return -1;
    return truncToPoint(std::clamp(std::round(position), 0.0, static_cast<double>(last)));
}

}  // namespace

// The time comes from x itself, while the channel values are read back from the drawn path at the
// nearest sample.
ScopeReading readScope(const Display& view, int32_t smplrate, bool xy, float x, float y) {
    ScopeReading r;
    const float w = view.width, h = view.height;
    if (xy) {
        r.xy = true;
        r.has1 = r.has2 = true;
        // Both axes are divided by half the height, so a unit is as long across as it is up. In a
        // view 400 wide and 200 high, x 300 reads 1 and y 150 reads 0.5.
        r.value1 = (x - w * 0.5) / (h * 0.5);
        r.value2 = (y - h * 0.5) / (h * 0.5);
        return r;
    }
    // The traces' own step: trunc(float(tscale * 0.001) * 96000) samples across.
    float tscale = view.tscale.load(std::memory_order_relaxed);
    if (tscale == 0.0f) tscale = 1.0f;
    const float seconds = static_cast<float>(static_cast<double>(tscale) * 0.001);
    // With a time scale of 125, 12000 samples lie across the view. At a width of 600, x 300 is
    // then sample 6000, which is 0.125 s at 48000 samples per second.
    const int32_t across = truncToPoint(seconds * 96000.0f);
    // Without a sample across or a rate, the divisions below would have no meaning, so the reading
    // goes back with neither channel.
    if (across <= 0 || smplrate <= 0) return r;
    const double dx = static_cast<double>(w) / across;
    r.seconds = x / dx / smplrate;
    const int32_t index = nearestIndex(x / dx, Display::kMaxSamples - 1);
    const float d = h * 0.125f;
    const float s1 = view.ch1_scale.load() == 0.0f ? 0.1f : view.ch1_scale.load();
    const float s2 = view.ch2_scale.load() == 0.0f ? 0.1f : view.ch2_scale.load();
    // Pixels per signal unit, a division being an eighth of the height: a height of 400 and a
    // scale of 0.1 give 50 / 0.1 = 500.
    const float g1 = d / s1, g2 = d / s2;
    const float o1 = view.ch1offset->floatValue(), o2 = view.ch2offset->floatValue();
    const Path& trace = view.path.acquired();
    float py = 0;
    if (index >= 0 && pointOf(trace, 0, index, py)) {
        r.has1 = true;
        // Undoes the drawing, y = middle + (offset + value) * gain: with a height of 400, a gain
        // of 500 and no offset, y 250 reads 0.1.
        r.value1 = (py - (h * 0.5f + o1 * g1)) / g1;
    }
    if (index >= 0 && pointOf(trace, 1, index, py)) {
        r.has2 = true;
        r.value2 = (py - (h * 0.5f + o2 * g2)) / g2;
    }
    return r;
}

// Reads the bin nearest to the cursor, so the frequency given is the bin's centre, not the
// cursor's own.
SpectrumReading readSpectrum(const SpeanaTraceInfo& info, float width, float x) {
    SpectrumReading r;
    if (info.kind != SpeanaTraceInfo::Kind::Spectrum || !info.mapped || info.bins < 2 || info.fs <= 0 ||
        info.n <= 0 || !(width > 0)) {
        return r;
    }
    const double sf = info.startHz, ef = info.stopHz;
    const double hz = sf * std::pow(ef / sf, static_cast<double>(x) / width);
    const double binHz = static_cast<double>(info.fs) / info.n;
    // With a rate of 48000 and a length of 4096 the bins lie 11.72 Hz apart, so a cursor at 1000
    // Hz falls on 85.33 and reads bin 85, at 996.09 Hz.
    const int32_t bin = nearestIndex(hz / binHz, info.bins - 1);
    // Covers both the -1 of a position that is not finite and bin 0, which is not read as a tone.
    if (bin < 1) return r;
    r.valid = true;
    r.bin = bin;
    r.hz = bin * binHz;
    r.db = info.levels[static_cast<std::size_t>(bin)];
    // A bin above both neighbours is a tone's highest bin: its level is the
    // tone's, taken between bins; elsewhere a sine centred on the bin's.
    const int32_t n = level::transformLength(info.n);
    auto at = [&](int32_t j) {
        // A neighbour outside the bins, or bin 0, counts as infinitely low, so a bin at the edge
        // can still pass as the highest.
        return j >= 1 && j < info.bins ? static_cast<double>(info.levels[static_cast<std::size_t>(j)]) : -HUGE_VAL;
    };
    const double left = at(bin - 1), right = at(bin + 1);
    r.dbfs = r.db >= left && r.db >= right ? level::sineAt(r.db, std::max(left, right), n).dbfs
                                           : level::binDbfs(r.db, n);
    return r;
}

// Gives one entry for each sweep point, or an empty list when the precise result is missing or was
// made with another step count or rate. Callers take the empty list as the sign to use the sweep's
// own readouts; an entry of kind kNone means that only this point has no precise row.
std::vector<PreciseAt> precisePoints(const SpeanaTraceInfo& info, const PreciseResponse* precise) {
    std::vector<PreciseAt> out;
    if (!precise || !precise->available || info.kind != SpeanaTraceInfo::Kind::Response || info.count <= 0 ||
        precise->steps != info.count || precise->rate != info.smplrate) {
        return out;
    }
    out.resize(static_cast<std::size_t>(info.count));
    auto put = [&](const PreciseRow& r, PreciseAt::Kind kind) {
        if (r.index < 0 || r.index >= info.count) return;
        PreciseAt& at = out[static_cast<std::size_t>(r.index)];
        // A precise entry is final: neither a flagged row nor a second precise one replaces it. A
        // flagged entry gives way to a later row for the same index.
        if (at.kind == PreciseAt::Kind::kPrecise) return;
        at = PreciseAt{kind, r.hz, r.db, r.degrees, r.flags, r.dropouts};
        constexpr uint16_t kExplained = precise_flags::kUncertain | precise_flags::kNotSettled;
        // A precise point always carries its uncertainty; a flagged one does so only when it is
        // flagged as uncertain or not settled.
        at.hasUncertainty = kind == PreciseAt::Kind::kPrecise || (r.flags & kExplained) != 0;
        at.beyondCalibrationFile = r.beyondCalibrationFile;
        if (at.hasUncertainty) {
            at.uncertaintyDb = r.uncertaintyDb;
            at.uncertaintyDegrees = r.uncertaintyDegrees;
        }
    };
    // A precise row without finite numbers has nothing to draw or read.
    for (const PreciseRow& r : precise->rows) {
        if (std::isfinite(r.hz) && std::isfinite(r.db) && std::isfinite(r.degrees)) put(r, PreciseAt::Kind::kPrecise);
    }
    // Flagged rows are taken without the check for finite numbers, so code that calculates with
    // levels must look at the kind first.
    for (const PreciseRow& r : precise->flagged) put(r, PreciseAt::Kind::kFlagged);
    return out;
}

std::string flaggedWhy(uint16_t flags) {
    // A row flagged without a reason that has a text still gets an explanation.
    const std::string why = preciseFlagText(flags);
    return why.empty() ? std::string("no finite result") : why;
}

std::string flaggedWhy(uint16_t flags, uint32_t dropouts) {
    const std::string during = pointDropoutText(dropouts);
    return during.empty() ? flaggedWhy(flags) : flaggedWhy(flags) + " (" + during + ")";
}

float responsePointX(const SpeanaTraceInfo& info, float width, int32_t index) {
    if (info.count <= 0) return 0;
    // Cut to a whole pixel: at a width of 500 with 200 points, index 3 lies at 7.5 and is placed
    // at 7. readResponse() still finds it from there, as 7 / 2.5 = 2.8 rounds to 3.
    return std::trunc(static_cast<float>(index) * (width / static_cast<float>(info.count)));
}

ResponseReading readResponse(const SpeanaTraceInfo& info, float width, float x, const PreciseResponse* precise) {
    ResponseReading r;
    if (info.kind != SpeanaTraceInfo::Kind::Response || info.count <= 0 || !(width > 0)) return r;
    const double dx = static_cast<double>(width) / info.count;
    const int32_t i = nearestIndex(x / dx, info.count - 1);
    if (i < 0) return r;
    r.valid = true;
    r.index = i;
    const std::vector<PreciseAt> points = precisePoints(info, precise);
    const PreciseAt* at = points.empty() ? nullptr : &points[static_cast<std::size_t>(i)];
    if (at && at->kind != PreciseAt::Kind::kNone) {
        r.source = at->kind == PreciseAt::Kind::kPrecise ? ResponseReading::Source::kPrecise
                                                         : ResponseReading::Source::kFlagged;
        r.hz = at->hz;
        r.db = at->db;
        r.deg = at->deg;
        r.flags = at->flags;
        r.dropouts = at->dropouts;
        r.hasUncertainty = at->hasUncertainty;
        r.uncertaintyDb = at->uncertaintyDb;
        r.uncertaintyDegrees = at->uncertaintyDegrees;
        r.beyondCalibrationFile = at->beyondCalibrationFile;
        return r;
    }
    // A precise result exists but has no row for this point, so the reading is marked as coming
    // from the readouts. Without a precise result the source keeps its default.
    if (at) r.source = ResponseReading::Source::kReadouts;
    r.hz = axis::responsePointHz(i, info.smplrate, info.count);
    // A stored magnitude of -0.5 reads -10 dB, and a stored phase of 0.25, counted in turns, reads
    // 90 degrees.
    r.db = 20.0 * static_cast<double>(info.mag[static_cast<std::size_t>(i)]);
    r.deg = 360.0 * static_cast<double>(info.pha[static_cast<std::size_t>(i)]);
    return r;
}

// Ties go to the lower index, and -1 comes back when no point counts; halfPowerPoints() refuses
// that as a reference.
int32_t highestPoint(const SpeanaTraceInfo& info, const PreciseResponse* precise) {
    if (info.kind != SpeanaTraceInfo::Kind::Response || info.count <= 0) return -1;
    const std::vector<PreciseAt> points = precisePoints(info, precise);
    int32_t best = -1;
    double bestDb = 0;
    for (int32_t i = 0; i < info.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        double db = 20.0 * static_cast<double>(info.mag[k]);
        if (!points.empty()) {
            // Once a precise result applies, flagged and missing points are passed over rather
            // than filled in from the readouts, so levels of the two kinds are not compared with
            // each other.
            if (points[k].kind != PreciseAt::Kind::kPrecise) continue;
            db = points[k].db;
        }
        if (std::isnan(db)) continue;
        if (best < 0 || db > bestDb) {
            best = i;
            bestDb = db;
        }
    }
    return best;
}

HalfPower halfPowerPoints(const SpeanaTraceInfo& info, float width, int32_t reference, const PreciseResponse* precise) {
    HalfPower out;
    const int32_t n = info.count;
    // The test against n also refuses an empty sweep, which keeps the division by n below from
    // meeting a zero.
    if (info.kind != SpeanaTraceInfo::Kind::Response || reference < 0 || reference >= n) return out;
    const std::vector<PreciseAt> points = precisePoints(info, precise);
    const bool usePrecise = !points.empty();
    // The points that count, with their level and frequency.
    auto counts = [&](int32_t i) {
        return !usePrecise || points[static_cast<std::size_t>(i)].kind == PreciseAt::Kind::kPrecise;
    };
    auto db = [&](int32_t i) {
        const auto k = static_cast<std::size_t>(i);
        return usePrecise ? points[k].db : 20.0 * static_cast<double>(info.mag[k]);
    };
    // A flagged or missing reference has no level to measure 3 dB down from.
    if (!counts(reference)) return out;
    const double ratio = axis::sweepStepRatio(info.smplrate, n);
    auto hzOf = [&](int32_t i) {
        return usePrecise ? points[static_cast<std::size_t>(i)].hz : axis::responsePointHz(i, info.smplrate, n);
    };
    out.valid = true;
    out.referenceDb = db(reference);
    out.referenceHz = hzOf(reference);
    const double target = out.referenceDb - 3.0;
    const double dx = static_cast<double>(width) / n;
    // Where between points a and b (the next counting points) the level
    // crosses the target, as a fractional index; the frequency follows as
    // 10 Hz * R^index, or for precise points between their measured
    // frequencies on a logarithmic scale.
    auto crossing = [&](int32_t a, int32_t b, double& hz, float& x) {
        const double la = db(a), lb = db(b);
        // Interpolates the level linearly: with a target of -3, -2.5 at point 10 and -4.5 at point
        // 11 give t 0.25 and index 10.25. Walking down to point 9 instead gives 9.75, as b - a is
        // then negative.
        const double t = la == lb ? 0.0 : (la - target) / (la - lb);
        const double index = a + (b - a) * t;
        if (usePrecise) {
            const double ha = hzOf(a), hb = hzOf(b);
            // On the logarithmic scale, halfway between 1000 and 2000 Hz is 1414 Hz; the linear
            // form only serves when a frequency is not positive.
            hz = ha > 0 && hb > 0 ? ha * std::pow(hb / ha, t) : ha + (hb - ha) * t;
        } else {
            hz = 10.0 * std::pow(ratio, index);
        }
        x = static_cast<float>(index * dx);
    };
    // Walks from the reference in `step` to the first counting point at or
    // below the target, the one before it above.
    auto search = [&](int32_t step, bool& found, double& hz, float& x) {
        int32_t previous = reference;
        for (int32_t i = reference + step; i >= 0 && i < n; i += step) {
            // Skipped points leave previous as it was, so a crossing may be interpolated across a
            // gap of several points.
            if (!counts(i)) continue;
            if (db(i) <= target && db(previous) > target) {
                found = true;
                crossing(previous, i, hz, x);
                // Only the crossing nearest to the reference is taken; later ones on the same side
                // are not looked for. If the walk runs out of points, the outputs stay untouched.
                return;
            }
            previous = i;
        }
    };
    // The two sides are independent: a low-pass response may have an upper point and no lower one.
    search(-1, out.lowFound, out.lowHz, out.lowX);
    search(1, out.highFound, out.highHz, out.highX);
    return out;
}

std::string text(const ScopeReading& r) {
    if (r.xy) return "X " + axis::formatNumber(r.value1) + "  Y " + axis::formatNumber(r.value2);
    std::string t = axis::formatSeconds(r.seconds);
    if (r.has1) t += "  1: " + axis::formatNumber(r.value1);
    if (r.has2) t += "  2: " + axis::formatNumber(r.value2);
    return t;
}

std::string text(const SpectrumReading& r) {
    if (!r.valid) return {};
    // The sine's level comes first and the bin's own stored level follows in brackets; the two
    // need not be equal.
    return axis::formatFrequency(r.hz) + "  " + level::dbfsText(r.dbfs) + "  (" + axis::formatNumber(r.db) + " dB)";
}

namespace {

// A response's dB or degrees: what rounds to zero at two decimals is 0, as
// an exact zero reads ("0", not "-1.84e-10", a calibrated point's rounding).
std::string responseNumber(double v) { return std::fabs(v) < 0.005 ? "0" : axis::formatNumber(v); }

}  // namespace

std::string text(const ResponseReading& r) {
    if (!r.valid) return {};
    std::string t = axis::formatFrequency(r.hz) + "  " + responseNumber(r.db) + " dB  " + responseNumber(r.deg) + "\u00b0";
    if (r.hasUncertainty) t += "  " + plusMinusText(r.uncertaintyDb, r.uncertaintyDegrees);
    // A flagged point still shows its numbers, followed by the reason to doubt them.
    if (r.source == ResponseReading::Source::kFlagged) t += "  flagged: " + flaggedWhy(r.flags, r.dropouts);
    if (r.source == ResponseReading::Source::kReadouts) t += "  readouts";
    if (r.compared) t += "  minus the reference";
    if (r.beyondCalibrationFile) t += "  beyond the calibration file";
    return t;
}

// Gives the reading at the same point with the difference curve's level and phase in place of its
// own, or an invalid one when the curve has no row there.
ResponseReading comparedReading(const ResponseReading& r, const ResponseCurve& difference) {
    ResponseReading out;
    if (!r.valid) return out;
    // The rows are at the measured points' own frequencies.
    for (const ResponseRow& row : difference) {
        // The tolerance is relative, 0.000001 Hz at 1000 Hz: enough for rounding, and far too
        // narrow to take a neighbouring point.
        if (std::fabs(row.hz - r.hz) > 1e-9 * r.hz) continue;
        out = r;
        out.db = row.db;
        out.deg = row.degrees;
        // The uncertainty belongs to the measured level, not to the difference, so it is dropped;
        // the source and flags of the reading stay.
        out.hasUncertainty = false;
        out.compared = true;
        return out;
    }
    return out;
}

std::string difference(const ScopeReading& a, const ScopeReading& b) {
    if (a.xy || b.xy) {
        return "\u0394X " + axis::formatNumber(b.value1 - a.value1) + "  \u0394Y " +
               axis::formatNumber(b.value2 - a.value2);
    }
    const double dt = b.seconds - a.seconds;
    std::string t = "\u0394t " + axis::formatSeconds(dt);
    // The time difference keeps its sign, b minus a, but the frequency uses its size: 1 ms and 3
    // ms give 2 ms and 500 Hz. Two cursors at the same time leave the frequency out, as it would
    // divide by zero.
    if (dt != 0) t += "  1/\u0394t " + axis::formatFrequency(1.0 / std::fabs(dt));
    if (a.has1 && b.has1) t += "  \u03941 " + axis::formatNumber(b.value1 - a.value1);
    if (a.has2 && b.has2) t += "  \u03942 " + axis::formatNumber(b.value2 - a.value2);
    return t;
}

std::string difference(const SpectrumReading& a, const SpectrumReading& b) {
    if (!a.valid || !b.valid) return {};
    // Compares the sine levels rather than the raw bin levels, the same figures that lead each
    // cursor's own text.
    return "\u0394f " + axis::formatFrequency(b.hz - a.hz) + "  \u0394dB " + axis::formatNumber(b.dbfs - a.dbfs);
}

std::string difference(const ResponseReading& a, const ResponseReading& b) {
    if (!a.valid || !b.valid) return {};
    // responseNumber() makes a difference below 0.005 read as 0, so two equal levels do not show a
    // rounding remainder.
    return "\u0394f " + axis::formatFrequency(b.hz - a.hz) + "  \u0394dB " + responseNumber(b.db - a.db) +
           "  \u0394\u00b0 " + responseNumber(b.deg - a.deg);
}

}  // namespace scopelab::cursors
