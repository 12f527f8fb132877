#include "app/measurement_state.h"

namespace scopelab {

const MergedSweep* MeasurementState::followSweeps() {
    const PreciseSweep& latest = detector_.latest();
    if (!latest.complete) return nullptr;
    merge_.take(latest);
    return merge_.empty() ? nullptr : &merge_.result();
}

PreciseResponse MeasurementState::response(bool calibrated, CalibrationChannel measured) {
    const MergedSweep* merged = followSweeps();
    PreciseResponse out = merged ? mergedResponse(*merged, calibrated, reference())
                                 : preciseResponse(detector_.latest(), calibrated, reference());
    if (const ChainCalibration* file = calibrationFile(measured)) applyChainCalibration(out, *file);
    return out;
}

DistortionTable MeasurementState::distortion(CalibrationChannel measured) {
    const MergedSweep* merged = followSweeps();
    DistortionTable out = distortionTable(merged ? merged->sweep : detector_.latest());
    if (const ChainCalibration* file = calibrationFile(measured)) applyChainCalibration(out, *file);
    return out;
}

void MeasurementState::takeReference() {
    const PreciseSweep& latest = detector_.latest();
    if (latest.complete) {
        reference_ = latest;
    } else {
        reference_.reset();
    }
}

}  // namespace scopelab
