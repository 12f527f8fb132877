#include "app/measurement_state.h"

namespace scopelab {

const MergedSweep* MeasurementState::followSweeps() {
    const PreciseSweep& latest = detector_.latest();
    if (!latest.complete) return nullptr;
    merge_.take(latest);
    return merge_.empty() ? nullptr : &merge_.result();
}

PreciseResponse MeasurementState::response(bool calibrated) {
    if (const MergedSweep* merged = followSweeps()) return mergedResponse(*merged, calibrated, reference());
    return preciseResponse(detector_.latest(), calibrated, reference());
}

DistortionTable MeasurementState::distortion() {
    if (const MergedSweep* merged = followSweeps()) return distortionTable(merged->sweep);
    return distortionTable(detector_.latest());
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
