/*
 * Turns a sweep's measured points into a response in dB and degrees, divided by a reference sweep
 * where one applies, and words the result for comment lines. preciseResponse first decides whether
 * the reference fits, by plan, path and delay, and records the verdict in calibration and
 * calibrationWhy. It then converts each point and sorts it into rows or flagged. The text methods
 * read those stored results, so they describe the state at the time of that call. Units matter
 * throughout: delays are in samples or frames, phases in degrees except where std::polar needs
 * radians.
 */
#include "measure/precise_response.h"

#include "base/number_text.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace scopelab {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Below this (-200 dB of the tone) a reference point heard nothing.
constexpr double kSilentLevel = 1e-10;

// Fixed decimals; snprintf cuts a longer text at the buffer's 63 characters instead of running
// past it.
std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Gives "1 dropout", but "0 dropouts" and "2 dropouts".
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a", "a and b", "a, b and c"
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// At 48000 Hz, 480 samples read "480.0 samples (10.000 ms)". Without a positive rate the
// milliseconds are left out, which also avoids a division by zero.
std::string samplesText(double samples, int32_t rate) {
    std::string text = number(samples, 1) + " samples";
    if (rate > 0) text += " (" + number(1000.0 * samples / rate, 3) + " ms)";
    return text;
}

}  // namespace

// Reasons follow the order of the calls below, not the bits' values. A bit with no line here adds
// no text, so a new flag needs its own add to be explained.
std::string preciseFlagText(uint16_t flags) {
    std::string text;
    auto add = [&](uint16_t flag, const char* why) {
        if (!(flags & flag)) return;
        if (!text.empty()) text += "; ";
        text += why;
    };
    add(precise_flags::kShortWindow, "settled window shorter than one block");
    add(precise_flags::kDegenerate, "tones not in quadrature");
    add(precise_flags::kNetworkChanged, "script compiled during the point");
    add(precise_flags::kDropout, "a dropout or a device change");
    add(precise_flags::kSilentReference, "nothing came back at the reference point");
    add(precise_flags::kUncertain, "uncertain (a longer fresp interval lowers the uncertainty)");
    add(precise_flags::kNotSettled, "not settled within the dwell (a longer fresp interval lets it settle)");
    add(precise_flags::kDelayUnknown, "window began before the loop delay was known (the next sweep has it)");
    return text;
}

// Compares rate, block and steps, then the frequencies point by point. preciseResponse pairs
// points by index, so this has to hold before any division. On success `why` is left untouched.
bool samePlan(const PreciseSweep& sweep, const PreciseSweep& reference, std::string& why) {
    if (sweep.rate != reference.rate || sweep.block != reference.block || sweep.steps != reference.steps) {
        why = "the reference was taken at " + std::to_string(reference.rate) + " Hz, block " +
              std::to_string(reference.block) + ", " + std::to_string(reference.steps) + " steps";
        return false;
    }
    // The step counts are equal by now, so one clamped count serves both sweeps.
    const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
    for (int32_t k = 0; k < count; ++k) {
        const double f = sweep.points[k].hz, r = reference.points[k].hz;
        // Points without a frequency in either sweep are passed over, so an unfinished sweep can
        // still match. The tolerance is relative: at 1000 Hz it allows 0.001 Hz.
        if (f > 0 && r > 0 && std::fabs(f / r - 1) > 1e-6) {
            why = "the reference's point " + std::to_string(k) + " lies at another frequency";
            return false;
        }
    }
    return true;
}

bool sameLoop(const PreciseSweep& sweep, const PreciseSweep& reference) {
    if (reference.path == sweep.path) return true;
    // A dropout that left the loop's delay as it was leaves the reference
    // applicable; the points it touched are flagged all the same.
    return reference.devices == sweep.devices && reference.measuredDelay >= 0 && sweep.measuredDelay >= 0 &&
           std::fabs(reference.measuredDelay - sweep.measuredDelay) <= kSameDelaySamples;
}

// Nothing to say for fewer than two sweeps; three of them read "sweeps 3, 4 and 5 merged".
std::string mergedSweepsText(const std::vector<uint64_t>& sweeps) {
    if (sweeps.size() < 2) return {};
    std::vector<std::string> numbers;
    for (uint64_t n : sweeps) numbers.push_back(std::to_string(n));
    return "sweeps " + listed(numbers) + " merged";
}

// A delay turns the phase negative, in proportion to frequency: 12 frames at 1000 Hz and 48000 Hz
// are a quarter period, -90 degrees. The result is not wrapped to one turn.
double delayDegrees(double hz, double frames, int32_t rate) { return rate > 0 ? -360.0 * hz * frames / rate : 0.0; }

namespace {

// The whole path's delay of a sweep: measured when it completed, else from
// the precise points so far; < 0 unknown.
double wholeDelay(const PreciseSweep& sweep) {
    return sweep.measuredDelay >= 0 ? sweep.measuredDelay : phaseSlopeDelay(sweep);
}

// Whether a reference on another path of the same devices still applies: the
// loop delay moved by what the known latency explains. Sets `why` when not.
bool explainedPathChange(const PreciseSweep& sweep, const PreciseSweep& reference, std::string& why) {
    const PathLatency& now = sweep.knownLatency;
    const PathLatency& then = reference.knownLatency;
    // Set ahead of the checks as the reason for the first refusal; later refusals overwrite it. It
    // is still set when the method returns true, so the caller clears it.
    why = "the devices changed or a dropout moved the loop's delay since the reference";
    if (!now.known || !then.known || now.devices != then.devices) return false;
    const double delayNow = wholeDelay(sweep), delayThen = wholeDelay(reference);
    if (delayNow < 0 || delayThen < 0) {
        why = "a dropout or a restart changed the path since the reference, and its delay is not measured yet";
        return false;
    }
    const double moved = delayNow - delayThen;
    const double known = static_cast<double>(now.total() - then.total());
    // Compares how far the measured delay moved with how far the known latency did. From 1000 to
    // 1512 samples with 512 more known frames, nothing is left over and the reference can be
    // realigned.
    if (std::fabs(moved - known) > kExplainedDelay) {
        why = "the loop's delay moved by " + number(moved, 2) + " samples since the reference, " +
              number(known, 0) + " of them known (the path latency): the rest is not explained";
        return false;
    }
    return true;
}

}  // namespace

// Rows are built from copies of the points' values; neither sweep is changed. The reference may be
// null, and may lack points that the sweep has.
PreciseResponse preciseResponse(const PreciseSweep& sweep, bool calibrationOn, const PreciseSweep* reference) {
    PreciseResponse out;
    out.rate = sweep.rate;
    out.block = sweep.block;
    out.steps = sweep.steps;
    out.complete = sweep.complete;
    out.loopDelay = sweep.loopDelay;
    out.pathDelay = sweep.measuredDelay;
    out.sweep = sweep.number;
    out.dropoutRecord = sweep.dropouts;
    out.knownLatency = sweep.knownLatency;
    if (calibrationOn) {
        // The order of these tests matters: null is ruled out before the reference is read, and
        // the plan is checked before the path, since no delay argument can rescue points at other
        // frequencies.
        if (!reference) {
            out.calibration = PreciseCalibration::kNoReference;
        } else if (!samePlan(sweep, *reference, out.calibrationWhy)) {
            out.calibration = PreciseCalibration::kOtherPlan;
        } else if (reference->path != sweep.path) {
            // Tried before sameLoop because it also yields the alignment. When the latency is
            // unknown or does not explain the move, sameLoop can still accept the reference if the
            // devices match and the measured delay stayed put, and then no alignment is made.
            if (explainedPathChange(sweep, *reference, out.calibrationWhy)) {
                out.calibration = PreciseCalibration::kApplied;
                // Aligned only where the known latency moved; a dropout that
                // left it as it was leaves the reference as it is.
                out.calibrationAlignedBy = sweep.knownLatency.total() - reference->knownLatency.total();
                out.calibrationAligned = out.calibrationAlignedBy != 0;
                out.calibrationWhy.clear();
            } else if (sameLoop(sweep, *reference)) {
                out.calibration = PreciseCalibration::kApplied;
                out.calibrationWhy.clear();
            } else {
                // calibrationWhy keeps the text from explainedPathChange here, which
                // calibrationText prints.
                out.calibration = PreciseCalibration::kOtherPath;
            }
        } else {
            out.calibration = PreciseCalibration::kApplied;
        }
    }
    // True only on branches that found a reference, so the loop can dereference it without another
    // null test.
    const bool divide = out.calibration == PreciseCalibration::kApplied;
    const double nyquist = sweep.rate / 2.0;
    const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
    bool first = true;
    for (int32_t k = 0; k < count; ++k) {
        const PrecisePoint& p = sweep.points[k];
        if (!(p.hz > 0) || p.hz > nyquist) continue;
        PreciseRow row;
        row.index = k;
        row.hz = p.hz;
        row.flags = p.flags;
        row.dropouts = p.dropouts;
        row.uncertaintyDb = p.uncertaintyDb;
        row.uncertaintyDegrees = p.uncertaintyDegrees;
        std::complex<double> h(p.re, p.im);
        if (divide) {
            const PrecisePoint& r = reference->points[k];
            // The reference has no such point to divide by. The flag sends the row to flagged, so
            // the undivided value never mixes with calibrated rows.
            if (!(r.hz > 0)) {
                row.flags |= precise_flags::kShortWindow;
            } else {
                // A flaw in the reference's point spoils the quotient as much as one in the
                // sweep's, so both sets of flags count.
                row.flags |= r.flags;
                // The two uncertainties combine as a root of summed squares: 0.03 dB and 0.04 dB
                // give 0.05 dB.
                row.uncertaintyDb = std::hypot(row.uncertaintyDb, r.uncertaintyDb);
                row.uncertaintyDegrees = std::hypot(row.uncertaintyDegrees, r.uncertaintyDegrees);
                std::complex<double> hr(r.re, r.im);
                // Moved onto this path: the known latency's difference added.
                if (out.calibrationAligned) {
                    // Rotates the reference as the added latency would have. With 12 more frames
                    // at 1000 Hz and 48000 Hz it turns by -90 degrees, and the division then
                    // cancels that lag instead of leaving it in the response.
                    hr *= std::polar(1.0, delayDegrees(p.hz, static_cast<double>(out.calibrationAlignedBy), sweep.rate) /
                                              kDegreesPerRadian);
                }
                // A reference that heard nothing (a loop not yet wired, a
                // muted input) divides by noise: the point is not precise.
                if (!(std::abs(hr) > kSilentLevel)) row.flags |= precise_flags::kSilentReference;
                // An exact zero must not reach the division; the row already carries
                // kSilentReference by then.
                h = std::abs(hr) > 0 ? h / hr : std::complex<double>(0, 0);
            }
        }
        const double magnitude = std::abs(h);
        // Keeps log10 away from zero. A NaN magnitude also lands on -240 dB, but its angle stays
        // NaN and the finite test below flags the row.
        row.db = magnitude > 0 ? 20.0 * std::log10(magnitude) : -240.0;
        // The phase is wrapped to -180 to 180 degrees; a long delay shows as jumps between rows.
        row.degrees = std::atan2(h.imag(), h.real()) * kDegreesPerRadian;
        // Flagged rows leave the loop here, so they affect neither the worst uncertainties nor the
        // window ranges.
        if (row.flags != 0 || !std::isfinite(row.db) || !std::isfinite(row.degrees)) {
            out.flagged.push_back(row);
            continue;
        }
        out.rows.push_back(row);
        out.worstUncertaintyDb = std::max(out.worstUncertaintyDb, row.uncertaintyDb);
        out.worstUncertaintyDegrees = std::max(out.worstUncertaintyDegrees, row.uncertaintyDegrees);
        // The first accepted point seeds both ranges; taking minima against the members' initial
        // values could hold them at a number no point had.
        if (first) {
            out.windowStartMin = out.windowStartMax = p.windowStart;
            out.windowLengthMin = out.windowLengthMax = p.windowLength;
            first = false;
        } else {
            out.windowStartMin = std::min(out.windowStartMin, p.windowStart);
            out.windowStartMax = std::max(out.windowStartMax, p.windowStart);
            out.windowLengthMin = std::min(out.windowLengthMin, p.windowLength);
            out.windowLengthMax = std::max(out.windowLengthMax, p.windowLength);
        }
    }
    out.available = !out.rows.empty() || !out.flagged.empty();
    // Just the rows are sorted by frequency; flagged stays in the sweep's order, which flaggedText
    // then follows.
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [](const PreciseRow& a, const PreciseRow& b) { return a.hz < b.hz; });
    return out;
}

// Both refusals for a mismatch share one wording and rely on calibrationWhy for the detail, so
// whoever sets either state must fill it in.
std::string PreciseResponse::calibrationText() const {
    switch (calibration) {
        case PreciseCalibration::kOff: return "off";
        case PreciseCalibration::kApplied:
            if (calibrationAligned) {
                return "on (the reference aligned by " + std::to_string(calibrationAlignedBy) +
                       " frames of known path latency: a dropout or a restart changed it, nothing else)";
            }
            return "on";
        case PreciseCalibration::kNoReference:
            return "on but not applied: no complete sweep was there to take as the reference";
        case PreciseCalibration::kOtherPlan:
        case PreciseCalibration::kOtherPath: return "on but not applied: " + calibrationWhy;
    }
    return "off";
}

// The known frames still contained in the rows' phase. -1 means unknown and must not be used as a
// frame count; 0 means the latency cancelled, either between two inputs that share it or through
// the reference.
int64_t PreciseResponse::latencyInPhase() const {
    if (!knownLatency.known) return -1;
    if (betweenInputs) return 0;
    return calibration == PreciseCalibration::kApplied ? 0 : knownLatency.total();
}

std::string pathLatencyText(const PathLatency& l) {
    const std::string text = "path latency known to the program: ";
    if (!l.known) return text + "not known";
    return text + std::to_string(l.total()) + " frames (output pacer " + std::to_string(l.pacer) +
           ", device periods " + std::to_string(l.periods) + ", server-reported " + std::to_string(l.server) + ")";
}

// Takes the same cases in the same order as latencyInPhase; the two have to change together or the
// text will contradict the number.
std::string PreciseResponse::knownLatencyText() const {
    const std::string text = pathLatencyText(knownLatency);
    if (!knownLatency.known) return text;
    if (betweenInputs) return text + ", not in the phase: common to both inputs";
    return text + (calibration == PreciseCalibration::kApplied ? ", not in the phase: calibrated" : ", in the phase");
}

std::string PreciseResponse::detectorText() const {
    std::string text = "detector: precise (least-squares fit of the returning input to the in-phase tone)";
    // The window ranges are filled in from accepted rows, so without one they have nothing to
    // report.
    if (!rows.empty()) {
        // Equal ends collapse to a single number, so a constant window reads "480" and a varying
        // one "480 to 960".
        auto range = [](int32_t a, int32_t b) {
            return a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b);
        };
        text += ", settled window from sample " + range(windowStartMin, windowStartMax) + " after each step, " +
                range(windowLengthMin, windowLengthMax) + " samples";
    }
    text += loopDelay >= 0 ? ", loop delay " + samplesText(loopDelay, rate) : ", loop delay not measured yet";
    // samplesText shows one decimal, so a difference under 0.05 samples is treated as the same
    // delay and not repeated.
    if (pathDelay >= 0 && std::fabs(pathDelay - loopDelay) >= 0.05) {
        text += ", delay of the whole path " + samplesText(pathDelay, rate);
    }
    return text;
}

// For a calibrated response these maxima already include the reference's share, combined in
// preciseResponse. The dB and the degrees may come from different points.
std::string PreciseResponse::uncertaintyText() const {
    if (rows.empty()) return {};
    return "uncertainty: at most " + generalText(worstUncertaintyDb, 2) + " dB and " +
           generalText(worstUncertaintyDegrees, 2) + " degrees (the standard uncertainty of a point)";
}

// Infinite and NaN values are both shown as the infinity sign.
std::string plusMinusText(double db, double degrees) {
    auto value = [](double v) { return std::isfinite(v) ? generalText(v, 2) : std::string("\u221e"); };
    return "\u00b1" + value(db) + " dB \u00b1" + value(degrees) + "\u00b0";
}

std::string PreciseResponse::flaggedText() const {
    if (flagged.empty()) return {};
    std::string text = "flagged, not written: " + std::to_string(flagged.size()) + " point" +
                       (flagged.size() == 1 ? "" : "s");
    // The points, grouped by reason, at most a few named.
    std::vector<uint16_t> reasons;
    for (const PreciseRow& r : flagged) {
        // Grouped by the whole flag word: a point with both kDropout and kUncertain forms a group
        // of its own and is not repeated under each.
        if (std::find(reasons.begin(), reasons.end(), r.flags) == reasons.end()) reasons.push_back(r.flags);
    }
    for (uint16_t reason : reasons) {
        std::string points;
        int named = 0, all = 0;
        for (const PreciseRow& r : flagged) {
            if (r.flags != reason) continue;
            ++all;
            // Up to eight points are named per group while all counts on, so twenty points end in
            // "and 12 more".
            if (named < 8) {
                points += (named ? ", " : "") + std::to_string(r.index) + " (" + number(r.hz, 1) + " Hz)";
                ++named;
            }
        }
        if (all > named) points += " and " + std::to_string(all - named) + " more";
        text += "; " + preciseFlagText(reason) + ": " + points;
    }
    return text;
}

std::string pointDropoutText(uint32_t dropouts) {
    if (dropouts == 0) return {};
    return counted(dropouts, "dropout", "dropouts") + " during this point";
}

// Builds up to three parts in order: this sweep's dropouts and the points they fell in, the runs
// of points flagged for them, and the earlier sweeps touched. An empty record gives no parts;
// otherwise the first part is present even when this sweep had no dropouts.
std::vector<std::string> PreciseResponse::dropoutParts() const {
    std::vector<std::string> parts;
    if (dropoutRecord.empty()) return parts;
    const DropoutRecord& record = dropoutRecord;
    // Stays 0 when the kept entries do not mention this sweep, which is read below as no dropouts.
    uint64_t here = 0;
    for (int32_t i = 0; i < record.kept; ++i) {
        if (record.last[static_cast<std::size_t>(i)].sweep == sweep) here = record.last[static_cast<std::size_t>(i)].dropouts;
    }
    // The flagged points, frequencies in the sweep's order.
    std::vector<PreciseRow> points = flagged;
    // A copy is sorted because the method is const, and index order is what lets the search for
    // runs see neighbours side by side.
    std::sort(points.begin(), points.end(), [](const PreciseRow& a, const PreciseRow& b) { return a.index < b.index; });
    std::string head = "sweep " + std::to_string(sweep) + (complete ? "" : " (unfinished)") + ": ";
    if (here == 0) {
        parts.push_back(head + "no dropouts");
    } else {
        constexpr std::size_t kNamed = 8;
        std::vector<std::string> during;
        std::size_t all = 0;
        for (const PreciseRow& r : points) {
            if (r.dropouts == 0) continue;
            // Counted before the limit is tested, so all ends as the full number. With eleven such
            // points, eight are named and "3 more" joins the list as its last item.
            if (++all > kNamed) continue;
            std::string item = std::to_string(r.index) + " (" + number(r.hz, 1) + " Hz";
            if (r.dropouts > 1) item += ", " + counted(r.dropouts, "dropout", "dropouts");
            during.push_back(item + ")");
        }
        if (all > kNamed) during.push_back(std::to_string(all - kNamed) + " more");
        head += counted(here, "dropout", "dropouts");
        if (!during.empty()) head += ", during point" + std::string(all == 1 ? " " : "s ") + listed(during);
        parts.push_back(head);
        // The points flagged for a dropout (or a device change), as runs.
        std::vector<std::string> runs;
        std::size_t count = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Each run starts at a point flagged for a dropout and grows while the next one is
            // flagged too and its index is one higher. Indices 3, 4, 5 and 9 give "3 to 5" and
            // "9", with a count of 4.
            if (!(points[i].flags & precise_flags::kDropout)) continue;
            std::size_t j = i;
            while (j + 1 < points.size() && (points[j + 1].flags & precise_flags::kDropout) &&
                   points[j + 1].index == points[j].index + 1) {
                ++j;
            }
            runs.push_back(i == j ? std::to_string(points[i].index)
                                  : std::to_string(points[i].index) + " to " + std::to_string(points[j].index));
            count += j - i + 1;
            // Jumps to the run's last point; the loop's own step then moves past it, so no point
            // starts a second run.
            i = j;
        }
        if (count > 0) parts.push_back((count == 1 ? "point " : "points ") + listed(runs) + " flagged");
    }
    std::vector<std::string> earlier;
    uint64_t earlierKept = 0;
    for (int32_t i = 0; i < record.kept; ++i) {
        const DropoutRecord::Touched& t = record.last[static_cast<std::size_t>(i)];
        if (t.sweep == sweep) continue;
        ++earlierKept;
        earlier.push_back(std::to_string(t.sweep) + " (" + counted(t.dropouts, "dropout", "dropouts") + ")");
    }
    // record.sweeps is taken as the total of touched sweeps, this one included when it had
    // dropouts, so it is subtracted just then. Subtracting it always would wrap the unsigned value
    // when the total is 0.
    const uint64_t earlierAll = record.sweeps - (here > 0 ? 1 : 0);
    if (earlierAll > 0) {
        std::string text = "earlier sweeps touched by dropouts: ";
        // The total can exceed the entries kept: 12 earlier sweeps with 7 kept read "12, the last
        // 7: " before the list.
        if (earlierAll > earlierKept) text += std::to_string(earlierAll) + ", the last " + std::to_string(earlierKept) + ": ";
        std::string joined;
        for (std::size_t i = 0; i < earlier.size(); ++i) joined += (i ? ", " : "") + earlier[i];
        parts.push_back(text + joined);
    }
    return parts;
}

// The parts on one line, joined by "; "; empty when the record is.
std::string PreciseResponse::dropoutText() const {
    std::string text;
    for (const std::string& part : dropoutParts()) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace scopelab
