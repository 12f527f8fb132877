#pragma once
// What a cursor reads at a point of a view (in view coordinates), the
// difference between two pinned cursors, and the -3 dB points of a response.
// Plain functions of the views' published state; the window draws the result.
//
// Thread safety: GUI thread (the one thread that paints): they read the trace
// the view last painted and the spectrum's trace description.

#include <cstdint>
#include <string>

#include "views/display.h"
#include "views/speana.h"

namespace scopelab::cursors {

// The oscilloscope at horizontal position x: the time from the left edge and
// each trace's value at that sample (from the points drawn, so to the nearest
// view unit); in X-Y mode, the signal values of both axes at (x, y).
struct ScopeReading {
    bool xy = false;
    double seconds = 0;              // time mode
    bool has1 = false, has2 = false;
    double value1 = 0, value2 = 0;   // time mode: the traces; X-Y: x and y
};
ScopeReading readScope(const Display& view, int32_t smplrate, bool xy, float x, float y);

// The spectrum at x: the bin under the pointer, its frequency and level.
struct SpectrumReading {
    bool valid = false;
    int32_t bin = 0;
    double hz = 0, db = 0;
};
SpectrumReading readSpectrum(const SpeanaTraceInfo& info, float width, float x);

// The response at x: the nearest point, its frequency, magnitude and phase.
struct ResponseReading {
    bool valid = false;
    int32_t index = 0;
    double hz = 0, db = 0, deg = 0;
};
ResponseReading readResponse(const SpeanaTraceInfo& info, float width, float x);
// The x of response point `index` (point 0 on the left edge).
float responsePointX(const SpeanaTraceInfo& info, float width, int32_t index);

// The frequencies on either side of point `reference` where the magnitude has
// fallen 3 dB below the reference point's, interpolated between points on a
// logarithmic frequency scale; a side without such a point is not found.
struct HalfPower {
    bool valid = false;
    double referenceHz = 0, referenceDb = 0;
    bool lowFound = false, highFound = false;
    double lowHz = 0, highHz = 0;
    float lowX = 0, highX = 0;  // view coordinates
};
HalfPower halfPowerPoints(const SpeanaTraceInfo& info, float width, int32_t reference);

// One line of text for each reading, and for the difference of two.
std::string text(const ScopeReading& r);
std::string text(const SpectrumReading& r);
std::string text(const ResponseReading& r);
std::string difference(const ScopeReading& a, const ScopeReading& b);
std::string difference(const SpectrumReading& a, const SpectrumReading& b);
std::string difference(const ResponseReading& a, const ResponseReading& b);

}  // namespace scopelab::cursors
