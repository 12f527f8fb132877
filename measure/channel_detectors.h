#pragma once
// One precise detector for each channel a network measures: every returning
// buffer that the script multiplies by the tones (engine/detector_rows.h).
// Each channel's points, dwells, loop delay and dropouts are its own; all of
// them see the same tones, steps and dropouts, so their sweeps run point for
// point together. Channel 0 sees each block exactly as a network of one
// channel hands it over; a channel the network does not measure follows the
// dwells without a point.
//
// Thread safety: detect() runs on the audio thread only and, like each
// detector's, allocates nothing and never waits (the detectors are made with
// this object). latest() and channel() are for one other thread, as
// PreciseDetector::latest() is; the uncertainty limit may be set from any.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/cycle_sinks.h"
#include "measure/precise_detector.h"

namespace scopelab {

class ChannelDetectors : public DetectorSink {
public:
    static constexpr int32_t kChannels = DetectorRows::kMostChannels;

    explicit ChannelDetectors(bool harmonics = true);
    ChannelDetectors(const ChannelDetectors&) = delete;
    ChannelDetectors& operator=(const ChannelDetectors&) = delete;

    // Audio thread.
    void detect(const DetectorBlock& block) override;

    // The detector of channel `c` (0 to kChannels - 1).
    PreciseDetector& channel(int32_t c) { return *detectors_[static_cast<size_t>(c)]; }
    // Reader thread: channel 0's newest sweep (PreciseDetector::latest()).
    const PreciseSweep& latest() { return channel(0).latest(); }

    // Any thread: the same limit for every channel.
    void setUncertaintyLimit(double db, double degrees);

private:
    std::array<std::unique_ptr<PreciseDetector>, kChannels> detectors_;
};

}  // namespace scopelab
