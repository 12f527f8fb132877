#pragma once
// The measurement's state outside the engine: the points that leave the
// program, the precise detector behind every result, the merge of its
// complete sweeps and the reference taken when calibration is switched on.
//
// Thread safety: the cycle records points into `responsePoints()` and feeds
// `detector()` on the audio thread (both wait-free, see their headers); one
// other thread (the GUI thread, or the headless tool's main thread) reads
// them and alone uses the merge and the reference.

#include <optional>

#include "measure/precise_detector.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "measure/response_points.h"
#include "measure/sweep_merge.h"

namespace scopelab {

class MeasurementState {
public:
    ResponsePointCapture& responsePoints() { return responsePoints_; }
    PreciseDetector& detector() { return detector_; }
    SweepMerge& merge() { return merge_; }

    // Takes the detector's newest sweep into the merge; the merged sweeps, or
    // null while none is complete.
    const MergedSweep* followSweeps();
    // The newest sweep (merged once one is complete) as the outputs show it,
    // calibrated against the reference when `calibrated`.
    PreciseResponse response(bool calibrated);
    // The harmonic distortion of the same points (relative to each point's
    // fundamental).
    DistortionTable distortion();

    // The detector's last complete raw sweep becomes the reference (none
    // while no sweep is complete).
    void takeReference();
    const PreciseSweep* reference() const { return reference_ ? &*reference_ : nullptr; }

private:
    ResponsePointCapture responsePoints_;
    PreciseDetector detector_;
    SweepMerge merge_;
    std::optional<PreciseSweep> reference_;
};

}  // namespace scopelab
