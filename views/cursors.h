#pragma once
// What a cursor reads at a point of a view (in view coordinates), the
// difference between two pinned cursors, and the -3 dB points of a response.
// Plain functions of the views' published state; the window draws the result.
// On a response, when the precise detector's response is given, the readings
// and the -3 dB points take its numbers; the readouts' trace is read otherwise.
//
// Thread safety: GUI thread (the one thread that paints): they read the trace
// the view last painted and the spectrum's trace description.

#include <cstdint>
#include <string>
#include <vector>

#include "measure/precise_response.h"
#include "measure/response_curve.h"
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

// The spectrum at x: the bin under the pointer, its frequency and level, and
// that level in dBFS: of the tone when the bin is a local peak (taken between
// bins, views/sine_level.h), else of a sine centred on the bin.
struct SpectrumReading {
    bool valid = false;
    int32_t bin = 0;
    double hz = 0, db = 0;
    double dbfs = 0;
};
SpectrumReading readSpectrum(const SpeanaTraceInfo& info, float width, float x);

// The precise detector's numbers of each point of the response `info`
// shows, by point index. Empty unless `precise` is given, available and of
// the trace's own sweep plan (the same rate and number of steps); a point it
// has no number for is kNone.
struct PreciseAt {
    enum class Kind : uint8_t { kNone, kPrecise, kFlagged };
    Kind kind = Kind::kNone;
    double hz = 0, db = 0, deg = 0;
    uint16_t flags = 0;  // for kFlagged: why (preciseFlagText)
    uint32_t dropouts = 0;  // counted during the point's dwell
    // The standard uncertainty in dB and degrees, where it is shown: for a
    // precise point, and for one flagged uncertain or not settled (whose
    // flag it explains); infinite where nothing could be told.
    bool hasUncertainty = false;
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    bool beyondCalibrationFile = false;  // a calibration file is applied but does not reach it
};
std::vector<PreciseAt> precisePoints(const SpeanaTraceInfo& info, const PreciseResponse* precise);
// Why a flagged point is not precise: preciseFlagText(flags), or "no finite
// result" for a point flagged for its numbers alone.
std::string flaggedWhy(uint16_t flags);
// The same, with the dropouts counted during the point when there were any:
// "a dropout or a device change (2 dropouts during this point)".
std::string flaggedWhy(uint16_t flags, uint32_t dropouts);

// The response at x: the nearest point, its frequency, magnitude and phase.
// With a precise response (precisePoints not empty) the point's numbers are
// the precise detector's: kPrecise, or kFlagged (measured but not precise,
// with why); a point it has none of reads the trace, kReadouts. Without one
// the trace is read, kTrace.
struct ResponseReading {
    enum class Source : uint8_t { kTrace, kPrecise, kFlagged, kReadouts };
    bool valid = false;
    int32_t index = 0;
    double hz = 0, db = 0, deg = 0;
    Source source = Source::kTrace;
    uint16_t flags = 0;  // kFlagged: why
    uint32_t dropouts = 0;  // kFlagged: dropouts counted during the point
    bool hasUncertainty = false;  // as PreciseAt
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    bool compared = false;  // the numbers are the measurement minus the reference
    bool beyondCalibrationFile = false;  // as PreciseAt
};
ResponseReading readResponse(const SpeanaTraceInfo& info, float width, float x,
                             const PreciseResponse* precise = nullptr);
// While comparing, the view draws the measurement minus the reference; the
// reading of that at the point `r` reads is the row of `difference` (the
// drawn rows) at the point's frequency, with the point's frequency, and not
// valid where the point lies outside the reference's range.
ResponseReading comparedReading(const ResponseReading& r, const ResponseCurve& difference);
// The x of response point `index` (point 0 on the left edge).
float responsePointX(const SpeanaTraceInfo& info, float width, int32_t index);
// The point with the highest magnitude (the precise one among the precise
// points when a precise response is given), or -1 when there is none.
int32_t highestPoint(const SpeanaTraceInfo& info, const PreciseResponse* precise = nullptr);

// The frequencies on either side of point `reference` where the magnitude has
// fallen 3 dB below the reference point's, interpolated between points on a
// logarithmic frequency scale; a side without such a point is not found.
// With a precise response only its precise points count (the interpolation
// spans a point between them that is not precise) and the reference must be
// one of them; the frequencies are then the points' measured ones.
struct HalfPower {
    bool valid = false;
    double referenceHz = 0, referenceDb = 0;
    bool lowFound = false, highFound = false;
    double lowHz = 0, highHz = 0;
    float lowX = 0, highX = 0;  // view coordinates
};
HalfPower halfPowerPoints(const SpeanaTraceInfo& info, float width, int32_t reference,
                          const PreciseResponse* precise = nullptr);

// One line of text for each reading, and for the difference of two. A
// response reading with a standard uncertainty gives it after the phase
// ("±1.2e-07 dB ±8e-07°"); one of a point the precise detector has no precise
// number for, while its response is given, says so at the end: "flagged:
// <why>" or "readouts".
std::string text(const ScopeReading& r);
std::string text(const SpectrumReading& r);
std::string text(const ResponseReading& r);
std::string difference(const ScopeReading& a, const ScopeReading& b);
std::string difference(const SpectrumReading& a, const SpectrumReading& b);
std::string difference(const ResponseReading& a, const ResponseReading& b);

}  // namespace scopelab::cursors
