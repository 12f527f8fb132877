#pragma once
// A response as files and reports carry it: rows of frequency in hertz,
// magnitude in dB and phase in degrees, frequencies rising.
//
// Thread safety: plain values; used on the GUI thread (or the headless
// tool's main thread), never on the audio thread (these allocate).

#include <string>
#include <vector>

#include "measure/response_points.h"

namespace scopelab {

struct ResponseRow {
    double hz = 0;
    double db = 0;
    double degrees = 0;
};

using ResponseCurve = std::vector<ResponseRow>;

// What a point set is, in the words of the FRD comments and the report title.
struct ResponseSummary {
    int32_t rate = 0, block = 0, steps = 0;
    bool complete = false;
    int points = 0;
    int calibratedPoints = 0;
    // "on", "off", or "on for 12 of 49 points" when calibration changed during the sweep.
    std::string calibrationText() const;
    // "the latest complete sweep" or "the points measured so far (the first sweep is not complete)".
    std::string pointSetText() const;
};

// The measured points of `set`, dB = 20 x decades, degrees = 360 x turns,
// sorted by frequency. Points never measured, at a frequency that is not
// finite and above 0, or above half the sample rate, are left out.
ResponseCurve curveOf(const ResponsePointSet& set, ResponseSummary* summary = nullptr);

// Wraps an angle in degrees into -180 .. 180.
double wrapDegrees(double degrees);

// The reference at `hz`, interpolated linearly in log frequency (the phase
// along the shorter way round); false outside the reference's range.
// Frequencies within a millionth of an end or of a point count as that end
// or point, so a curve printed with fewer digits still covers and matches its
// own points.
bool interpolateAt(const ResponseCurve& reference, double hz, ResponseRow& out);

// The measurement minus the reference at every measured frequency inside the
// reference's range: dB difference, phase difference wrapped to +-180 degrees.
ResponseCurve compareResponses(const ResponseCurve& measured, const ResponseCurve& reference);

}  // namespace scopelab
