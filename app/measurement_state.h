#pragma once
// The measurement's state outside the engine: the points that leave the
// program, the precise detectors behind every result (one for each channel
// the network measures, measure/channel_detectors.h), the merge of each
// channel's complete sweeps, each channel's reference taken when calibration
// is switched on and the calibration files divided out of the precise
// results.
//
// Thread safety: the cycle records points into `responsePoints()` and feeds
// `detectors()` on the audio thread (both wait-free, see their headers); one
// other thread (the GUI thread, or the headless tool's main thread) reads
// them and alone uses the merges and the references.

#include <array>
#include <optional>
#include <utility>

#include "measure/channel_detectors.h"
#include "measure/chain_calibration.h"
#include "measure/precise_detector.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "measure/response_points.h"
#include "measure/sweep_merge.h"

namespace scopelab {

class MeasurementState {
public:
    static constexpr int32_t kChannels = ChannelDetectors::kChannels;

    ResponsePointCapture& responsePoints() { return responsePoints_; }
    ChannelDetectors& detectors() { return detectors_; }
    // Channel 0's merge; restartMerges() restarts every channel's.
    SweepMerge& merge() { return merges_[0]; }
    // Every channel's merge restarted to keep `keep`; with `sweepsAhead` > 0
    // each takes no sweep before its own `sweepsAhead`-th complete one from now.
    void restartMerges(SweepMerge::Keep keep, uint64_t sweepsAhead);

    // Takes each detector's newest sweep into its merge; channel 0's merged
    // sweeps, or null while none is complete.
    const MergedSweep* followSweeps();
    // Channel `c`'s newest sweep (merged once one is complete) as the outputs
    // show it, calibrated against its reference when `calibrated`, the
    // calibration file of the input `measured` divided out when one is set.
    PreciseResponse response(bool calibrated, CalibrationChannel measured) { return response(0, calibrated, measured); }
    PreciseResponse response(int32_t c, bool calibrated, CalibrationChannel measured);
    // The harmonic distortion of the same points (relative to each point's
    // fundamental), the same calibration file divided out.
    DistortionTable distortion(CalibrationChannel measured) { return distortion(0, measured); }
    DistortionTable distortion(int32_t c, CalibrationChannel measured);

    // The calibration file of an input from now on, or none.
    void setCalibrationFile(CalibrationChannel input, std::optional<ChainCalibration> file) {
        files_[index(input)] = std::move(file);
    }
    const ChainCalibration* calibrationFile(CalibrationChannel input) const {
        const auto& file = files_[index(input)];
        return file ? &*file : nullptr;
    }

    // Each detector's last complete raw sweep becomes its channel's
    // reference (none while no sweep is complete).
    void takeReference();
    const PreciseSweep* reference(int32_t c = 0) const {
        const auto& taken = references_[static_cast<std::size_t>(c)];
        return taken ? &*taken : nullptr;
    }

private:
    const MergedSweep* followSweeps(int32_t c);

    ResponsePointCapture responsePoints_;
    ChannelDetectors detectors_;
    std::array<SweepMerge, kChannels> merges_;
    std::array<std::optional<PreciseSweep>, kChannels> references_;
    static std::size_t index(CalibrationChannel input) { return input == CalibrationChannel::kRight ? 1 : 0; }
    std::array<std::optional<ChainCalibration>, 2> files_;
};

}  // namespace scopelab
