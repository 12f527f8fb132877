#pragma once
// Flagged points retaken: complete sweeps of the precise detector merged
// point by point, so that a point a dropout (or any other flag) kept from
// being precise in one sweep is taken from another sweep of the same
// measurement. Sweeps are merged only when they follow one another (no sweep
// begun between them), share the plan (rate, block, steps and frequencies),
// the devices, the compile and the controls (unchanged through both and
// between them) and the loop delay, measured from each sweep's phase slope,
// within kSameDelaySamples (measure/precise_response.h). Any other sweep starts a merge of its own. The
// merge never looks at why a point is flagged: a point is taken when
// PrecisePoint::precise() holds.
//
// Thread safety: plain values; the thread that reads the detector's sweeps
// (the GUI thread, or the headless tool's main thread), never the audio thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/precise_detector.h"
#include "measure/precise_response.h"

namespace scopelab {

struct MergedSweep {
    // The merged points, with the newest sweep's (or, keeping the first, the
    // first sweep's) number, dropout record, path and delays.
    PreciseSweep sweep;
    // The number of the sweep each point came from (0: not measured).
    std::array<uint64_t, PreciseSweep::kCapacity> from{};

    // The numbers of the sweeps the points came from, rising.
    std::vector<uint64_t> sweeps() const;
    // The points of the plan below half the rate that are not precise.
    int32_t notPrecise() const;
};

// True when `later`, the sweep begun right after `earlier`, may be merged
// with it; otherwise false with `why` (a short reason) set.
bool mergeable(const PreciseSweep& earlier, const PreciseSweep& later, std::string& why);

class SweepMerge {
public:
    enum class Keep {
        kLatest,  // no merge: the latest complete sweep as it is
        kNewest,  // the newest sweep, its points that are not precise taken from the sweeps before it
        kFirst,   // the first sweep taken, its points that are not precise taken from the sweeps after it
    };
    explicit SweepMerge(Keep keep = Keep::kNewest) : keep_(keep) {}

    // Forgets what was merged; sweeps whose `sequence` is below `first` are
    // not taken from then on (0: every complete sweep).
    void restart(Keep keep, uint64_t first = 0);
    // Takes the detector's newest sweep (ignored unless complete). The same
    // sweep handed over again (a dropout found late flagged more of it) is
    // taken in the place of its first hand-over; an unchanged one is a no-op.
    void take(const PreciseSweep& sweep);

    bool empty() const { return !has_; }
    const MergedSweep& result() const { return merged_; }
    // Why the newest sweep started a merge of its own, or empty.
    const std::string& notMergedWhy() const { return why_; }

private:
    bool sameHandOver(const PreciseSweep& sweep) const;
    void begin(const PreciseSweep& sweep);

    Keep keep_;
    uint64_t first_ = 0;
    bool has_ = false;
    MergedSweep merged_;
    PreciseSweep last_;  // the sweep taken last, as it was handed over
    // The merge before the sweep taken last, for its hand-over again.
    bool hadBefore_ = false;
    MergedSweep before_;
    PreciseSweep lastBefore_;
    double delay_ = -1;  // the delay of the merge's first sweep
    double delayBefore_ = -1;
    std::string why_;
};

// The outputs' view of a merge: preciseResponse() of its points, with the
// sweeps they came from named when there are several.
PreciseResponse mergedResponse(const MergedSweep& merged, bool calibrationOn, const PreciseSweep* reference);

// The points of `response` flagged or not measured, as runs of indices with
// their frequencies ("points 23 to 49 (358.8 to 20540.3 Hz)"), or empty.
std::string notPreciseText(const PreciseResponse& response);

}  // namespace scopelab
