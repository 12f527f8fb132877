#pragma once
// The measurement's state outside the engine: the points that leave the
// program, the precise detector behind every result, the merge of its
// complete sweeps, the reference taken when calibration is switched on and
// the calibration file divided out of the precise results.
//
// Thread safety: the cycle records points into `responsePoints()` and feeds
// `detector()` on the audio thread (both wait-free, see their headers); one
// other thread (the GUI thread, or the headless tool's main thread) reads
// them and alone uses the merge and the reference.

#include <array>
#include <optional>
#include <utility>

#include "measure/chain_calibration.h"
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
    // calibrated against the reference when `calibrated`, the calibration
    // file of the input `measured` divided out when one is set.
    PreciseResponse response(bool calibrated, CalibrationChannel measured);
    // The harmonic distortion of the same points (relative to each point's
    // fundamental), the same calibration file divided out.
    DistortionTable distortion(CalibrationChannel measured);

    // The calibration file of an input from now on, or none.
    void setCalibrationFile(CalibrationChannel input, std::optional<ChainCalibration> file) {
        files_[index(input)] = std::move(file);
    }
    const ChainCalibration* calibrationFile(CalibrationChannel input) const {
        const auto& file = files_[index(input)];
        return file ? &*file : nullptr;
    }

    // The detector's last complete raw sweep becomes the reference (none
    // while no sweep is complete).
    void takeReference();
    const PreciseSweep* reference() const { return reference_ ? &*reference_ : nullptr; }

private:
    ResponsePointCapture responsePoints_;
    PreciseDetector detector_;
    SweepMerge merge_;
    std::optional<PreciseSweep> reference_;
    static std::size_t index(CalibrationChannel input) { return input == CalibrationChannel::kRight ? 1 : 0; }
    std::array<std::optional<ChainCalibration>, 2> files_;
};

}  // namespace scopelab
