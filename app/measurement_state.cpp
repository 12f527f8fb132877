/*
 * Brings each channel's newest sweep into its merge and derives response, distortion and reference
 * from it. Results are pulled: asking for one first lets the merge catch up, then reads the merged
 * sweep or, without one, the detector's latest. Calibration files are applied last, to the
 * finished result.
 */
#include "app/measurement_state.h"

namespace scopelab {

void MeasurementState::restartMerges(SweepMerge::Keep keep, uint64_t sweepsAhead) {
    for (int32_t c = 0; c < kChannels; ++c) {
        const PreciseSweep& latest = detectors_.channel(c).latest();
        const uint64_t before = latest.complete ? latest.sequence : 0;
        // Each channel counts from its own last complete sweep: at sequence 7 with 2 ahead, the
        // bound is 9. Zero sets no bound.
        merges_[static_cast<std::size_t>(c)].restart(keep, sweepsAhead > 0 ? before + sweepsAhead : 0);
    }
}

const MergedSweep* MeasurementState::followSweeps(int32_t c) {
    const PreciseSweep& latest = detectors_.channel(c).latest();
    if (!latest.complete) return nullptr;
    SweepMerge& merge = merges_[static_cast<std::size_t>(c)];
    merge.take(latest);
    // The merge can still be empty after a complete sweep, so callers must handle null.
    return merge.empty() ? nullptr : &merge.result();
}

const MergedSweep* MeasurementState::followSweeps() {
    for (int32_t c = 1; c < kChannels; ++c) followSweeps(c);
    return followSweeps(0);
}

PreciseResponse MeasurementState::response(int32_t c, bool calibrated, CalibrationChannel measured) {
    const MergedSweep* merged = followSweeps(c);
    PreciseResponse out = merged ? mergedResponse(*merged, calibrated, reference(c))
                                 : preciseResponse(detectors_.channel(c).latest(), calibrated, reference(c));
    if (const ChainCalibration* file = calibrationFile(measured)) applyChainCalibration(out, *file);
    return out;
}

DistortionTable MeasurementState::distortion(int32_t c, CalibrationChannel measured) {
    const MergedSweep* merged = followSweeps(c);
    DistortionTable out = distortionTable(merged ? merged->sweep : detectors_.channel(c).latest());
    if (const ChainCalibration* file = calibrationFile(measured)) applyChainCalibration(out, *file);
    return out;
}

void MeasurementState::takeReference() {
    for (int32_t c = 0; c < kChannels; ++c) {
        const PreciseSweep& latest = detectors_.channel(c).latest();
        auto& taken = references_[static_cast<std::size_t>(c)];
        if (latest.complete) {
            // Takes the raw sweep, not the merged one.
            taken = latest;
        } else {
            // An older reference is dropped rather than kept, so it cannot outlive a newer
            // request.
            taken.reset();
        }
    }
}

}  // namespace scopelab
