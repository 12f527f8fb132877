/*
 * Fans each block out to one detector per channel. Channel 0 gets the caller's block itself; the
 * others get a copy with their own signal pointer, or with none.
 */
#include "measure/channel_detectors.h"

namespace scopelab {

ChannelDetectors::ChannelDetectors(bool harmonics) {
    for (auto& detector : detectors_) detector = std::make_unique<PreciseDetector>(harmonics);
}

void ChannelDetectors::detect(const DetectorBlock& block) {
    detectors_[0]->detect(block);
    for (int32_t c = 1; c < kChannels; ++c) {
        // A shallow copy: only pointers are swapped, so the remaining fields reach each detector
        // unchanged.
        DetectorBlock b = block;
        if (c < block.channels && block.inPhase) {
            b.returning = block.channelReturning[static_cast<size_t>(c)];
        } else {
            b.inPhase = nullptr;
            b.quadrature = nullptr;
            b.returning = nullptr;
        }
        detectors_[static_cast<size_t>(c)]->detect(b);
    }
}

void ChannelDetectors::setUncertaintyLimit(double db, double degrees) {
    for (auto& detector : detectors_) detector->setUncertaintyLimit(db, degrees);
}

}  // namespace scopelab
