/*
 * Builds one sweep out of several by choosing, for each point, which sweep supplies it. take() is
 * the way in: it drops what does not count, undoes the last step if the same sweep comes again,
 * asks mergeable() whether the new sweep fits the one before, and then joins it or starts over
 * through begin(). The array of sweep numbers beside the points records where each came from, and
 * the response and its texts are derived from that. The state before the last sweep is held in
 * full, so exactly one step can be undone.
 */
#include "measure/sweep_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scopelab {
namespace {

// Bounds every loop over the points, so a step count outside the array cannot index past it.
int32_t pointCount(const PreciseSweep& s) { return std::clamp(s.steps, 0, PreciseSweep::kCapacity); }

std::string hertz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hz);
    return text;
}

}  // namespace

// Neighbouring points may come from different sweeps in no order, so the numbers are made unique,
// then sorted. Zero marks a point without a source and is left out.
std::vector<uint64_t> MergedSweep::sweeps() const {
    std::vector<uint64_t> numbers;
    for (int32_t k = 0; k < pointCount(sweep); ++k) {
        const uint64_t n = from[static_cast<std::size_t>(k)];
        if (n != 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int32_t MergedSweep::notPrecise() const {
    int32_t n = 0;
    const double nyquist = sweep.rate / 2.0;
    for (int32_t k = 0; k < pointCount(sweep); ++k) {
        const PrecisePoint& p = sweep.points[static_cast<std::size_t>(k)];
        // Points above half the rate cannot be measured at this rate, so they do not count as
        // lacking.
        if (p.hz > nyquist) continue;
        if (!p.precise()) ++n;
    }
    return n;
}

// The tests run in order and `why` names the first that fails. They compare two neighbouring
// sweeps as handed over, not the merge; take() adds the check against the merge's first sweep.
bool mergeable(const PreciseSweep& earlier, const PreciseSweep& later, std::string& why) {
    if (!earlier.complete || !later.complete) {
        why = "a sweep is not complete";
        return false;
    }
    if (later.number != earlier.number + 1) {
        why = "another sweep began between them";
        return false;
    }
    if (!samePlan(later, earlier, why)) return false;
    // Three comparisons tie four snapshots together: the start and end of each sweep, and the gap
    // between them.
    if (earlier.settings != earlier.settingsEnd || later.settings != later.settingsEnd ||
        earlier.settingsEnd != later.settings) {
        why = "a control changed or the script was compiled";
        return false;
    }
    if (earlier.devices != later.devices) {
        why = "the devices changed";
        return false;
    }
    // A path latency the program knows, once sweeps record it, would be
    // aligned here before the delays are compared.
    if (!(earlier.measuredDelay >= 0) || !(later.measuredDelay >= 0)) {
        why = "a loop delay is not known";
        return false;
    }
    if (std::fabs(later.measuredDelay - earlier.measuredDelay) > kSameDelaySamples) {
        why = "the loop delay moved";
        return false;
    }
    return true;
}

// merged_ and last_ keep their old contents, but with has_ false take() does not compare against
// them and the next sweep overwrites them. Callers check empty() before using result().
void SweepMerge::restart(Keep keep, uint64_t first) {
    keep_ = keep;
    first_ = first;
    has_ = hadBefore_ = false;
    why_.clear();
}

// Only the flags are compared, since a late dropout shows itself by flagging more points of a
// sweep already taken.
bool SweepMerge::sameHandOver(const PreciseSweep& sweep) const {
    if (sweep.number != last_.number || sweep.sequence != last_.sequence) return false;
    for (int32_t k = 0; k < pointCount(sweep); ++k) {
        if (sweep.points[static_cast<std::size_t>(k)].flags != last_.points[static_cast<std::size_t>(k)].flags)
            return false;
    }
    return true;
}

void SweepMerge::begin(const PreciseSweep& sweep) {
    merged_.sweep = sweep;
    merged_.from.fill(0);
    for (int32_t k = 0; k < pointCount(sweep); ++k) {
        if (sweep.points[static_cast<std::size_t>(k)].hz > 0) merged_.from[static_cast<std::size_t>(k)] = sweep.number;
    }
    delay_ = sweep.measuredDelay;
}

void SweepMerge::take(const PreciseSweep& sweep) {
    if (!sweep.complete || sweep.sequence < first_) return;
    if (has_ && sameHandOver(sweep)) return;
    // Without this step back, points taken at the first hand-over and flagged since would stay in
    // the merge. last_ goes back too, or the sweep would be compared with itself and fail the test
    // for consecutive numbers.
    if (has_ && sweep.number == last_.number) {
        // The same sweep again, with more of it flagged: merged anew in its place.
        has_ = hadBefore_;
        merged_ = before_;
        last_ = lastBefore_;
        delay_ = delayBefore_;
    }
    hadBefore_ = has_;
    before_ = merged_;
    lastBefore_ = last_;
    delayBefore_ = delay_;

    why_.clear();
    bool join = false;
    // kLatest skips the test, so why_ stays empty: not merging is then no refusal.
    if (has_ && keep_ != Keep::kLatest) {
        join = mergeable(last_, sweep, why_);
        // Nor may the delay creep away from the merge's first sweep.
        if (join && std::fabs(sweep.measuredDelay - delay_) > kSameDelaySamples) {
            join = false;
            why_ = "the loop delay moved";
        }
    }
    // Kept as handed over, not as merged, because the next sweep is compared with its flags,
    // settings and delay.
    last_ = sweep;
    has_ = true;
    if (!join) {
        begin(sweep);
        return;
    }
    if (keep_ == Keep::kNewest) {
        // The newest sweep, its points that are not precise from the merge so far.
        const MergedSweep earlier = merged_;
        // begin() sets delay_ to this sweep's delay, so the first sweep's is put back. Otherwise
        // two steps of 0.6 of the tolerance would each pass, though together they drift by 1.2.
        const double delay = delay_;
        begin(sweep);
        delay_ = delay;
        for (int32_t k = 0; k < pointCount(sweep); ++k) {
            const auto i = static_cast<std::size_t>(k);
            // Where neither is precise, the newest sweep's point stays, flags and all.
            if (!sweep.points[i].precise() && earlier.sweep.points[i].precise()) {
                merged_.sweep.points[i] = earlier.sweep.points[i];
                merged_.from[i] = earlier.from[i];
            }
        }
        return;
    }
    // The first sweep, its points that are not precise from this one; what
    // the sweeps say of dropouts is the newest's (it holds the earlier ones).
    for (int32_t k = 0; k < pointCount(sweep); ++k) {
        const auto i = static_cast<std::size_t>(k);
        // A point once precise is not replaced. If sweep 5 lacks points 3 and 8 and sweep 6 has
        // only point 3 precise, point 3 comes from 6 and point 8 stays open for sweep 7.
        if (!merged_.sweep.points[i].precise() && sweep.points[i].precise()) {
            merged_.sweep.points[i] = sweep.points[i];
            merged_.from[i] = sweep.number;
        }
    }
    // These fields move on to the newest sweep; the others, measuredDelay among them, stay the
    // first sweep's.
    merged_.sweep.number = sweep.number;
    merged_.sweep.sequence = sweep.sequence;
    merged_.sweep.dropouts = sweep.dropouts;
    merged_.sweep.path = sweep.path;
    merged_.sweep.loopDelay = sweep.loopDelay;
}

PreciseResponse mergedResponse(const MergedSweep& merged, bool calibrationOn, const PreciseSweep* reference) {
    PreciseResponse response = preciseResponse(merged.sweep, calibrationOn, reference);
    // A single source is not listed, so an unmerged sweep gives the plain response.
    if (std::vector<uint64_t> sweeps = merged.sweeps(); sweeps.size() > 1) response.mergedSweeps = std::move(sweeps);
    return response;
}

std::string notPreciseText(const PreciseResponse& response) {
    std::vector<PreciseRow> points = response.flagged;
    if (points.empty()) return {};
    // Runs are found by comparing neighbours, so the points must be in index order. Flagged
    // indices 7, 4 and 5 read as "points 4 to 5 (...), 7 (...)".
    std::sort(points.begin(), points.end(), [](const PreciseRow& a, const PreciseRow& b) { return a.index < b.index; });
    std::string text = points.size() == 1 ? "point " : "points ";
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::size_t j = i;
        while (j + 1 < points.size() && points[j + 1].index == points[j].index + 1) ++j;
        if (i > 0) text += ", ";
        text += i == j ? std::to_string(points[i].index) + " (" + hertz(points[i].hz) + " Hz)"
                       : std::to_string(points[i].index) + " to " + std::to_string(points[j].index) + " (" +
                             hertz(points[i].hz) + " to " + hertz(points[j].hz) + " Hz)";
        i = j;
    }
    return text;
}

}  // namespace scopelab
