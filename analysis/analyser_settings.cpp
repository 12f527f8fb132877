/*
 * Checks the settings in order and returns at the first bad one, so a message names a single
 * setting; a default Status means success.
 */
#include "analysis/analyser_settings.h"

#include <string>

#include "analysis/frame_transform.h"

namespace scopelab {

Status checkSettings(const AnalyserSettings& s) {
    if (s.rate != 48000 && s.rate != 96000 && s.rate != 192000) {
        return Status::failure("analyser: the rate " + std::to_string(s.rate) + " Hz is not 48000, 96000 or 192000");
    }
    if (!FrameTransform::validLength(s.fftLength)) {
        return Status::failure("analyser.fft must be a power of two from 256 to 65536, not " +
                               std::to_string(s.fftLength));
    }
    // These overlaps keep the hop above 0 (length 256 at 75 % gives 64); at 100 % it would be 0,
    // and after one frame Analyser::feed() would loop without taking a sample.
    if (s.overlapPercent != 0 && s.overlapPercent != 50 && s.overlapPercent != 75) {
        return Status::failure("analyser: the overlap must be 0, 50 or 75 %, not " + std::to_string(s.overlapPercent));
    }
    if (s.frames < 1 || s.frames > SpectrumAverage::kMaxFrames) {
        return Status::failure("analyser.frames must be a whole number from 1 to " +
                               std::to_string(SpectrumAverage::kMaxFrames) + ", not " + std::to_string(s.frames));
    }
    return {};
}

}  // namespace scopelab
