#pragma once
// What the response outputs (the FRD file, the report image, the reference
// drawn on the response view) show: the measured point set, a reference curve
// loaded from an FRD file, and, with Compare on, the measurement minus the
// reference.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread) only, never the audio thread.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "export/limits_verdict.h"
#include "measure/response_curve.h"
#include "measure/precise_response.h"
#include "measure/response_points.h"

namespace scopelab {

struct ResponseReference {
    std::string file;  // as the user named it
    ResponseCurve curve;
    // What its comments record (export/frd_file.h): its rate, and the known
    // path latency its phase carries (-1: it records none).
    int32_t rate = 0;
    int64_t latencyInPhase = -1;
    // The file's name without its folder, as one line of readable text
    // (control bytes and bytes that are not UTF-8 escaped), for comments,
    // titles and labels.
    std::string name() const;
};

// A further channel measured in the same sweeps, shown beside the first.
struct ShownChannel {
    std::string name;  // "right", "left over right", ...
    ResponseCurve curve;
};

struct ResponseShown {
    ResponseSummary summary;
    ResponseCurve measured;
    std::optional<ResponseReference> reference;
    bool compare = false;
    // With Compare on and a reference: the measurement minus the reference at
    // the measured frequencies inside the reference's range.
    ResponseCurve difference;
    // True when `measured` holds the precise detector's points; `precise`
    // then says how they were made (calibration, window, delay, flags).
    bool precise = false;
    PreciseResponse preciseInfo;
    // True when `measured` is an exponential sweep's response
    // (export/sweep_export.h); `sweepDetector` is then the detector's line.
    bool sweep = false;
    std::string sweepDetector;
    double sweepDelaySamples = 0;  // the impulse response's peak
    // With a reference: how its phase was set against this path's known
    // latency (moved by `alignedBy` frames, or why not), for a comment line
    // and the status.
    bool aligned = false;
    int64_t alignedBy = 0;
    std::string alignmentText;
    // The rows judged against limits, when limits were given
    // (export/limits_verdict.h); its lines join the comments.
    std::optional<LimitsVerdict> limits;
    // With limits given but this channel not judged by them: why, one line
    // (app/channel_limits.h); it joins the comments.
    std::string limitsNotJudged;
    // With several channels measured: which one `measured` is, for a comment
    // line ("channel left: left input (Lch), ..."), its name for a legend, and
    // the others to draw beside it; all empty with one channel.
    std::string channelText;
    std::string channelName;
    std::vector<ShownChannel> otherChannels;

    bool comparing() const { return compare && reference.has_value(); }
    // The rows the FRD file holds: the difference while comparing, otherwise the measurement.
    const ResponseCurve& exported() const { return comparing() ? difference : measured; }
    // Points of the measurement below kReliableFromHz (none for the
    // precise detector, whose points hold from 10 Hz).
    int unreliablePoints() const;
    // "on", "off", "on for 12 of 49 points", "on but not applied: ...".
    std::string calibrationText() const;
    // "calibration on", or with a calibration file applied "reference
    // calibration on", so the Calibrate button's reference and the file stay apart.
    std::string calibrationWords() const;
    // The line naming the calibration file applied, what it corrected and
    // the points beyond it; empty without one.
    std::string calibrationFileText() const;
    // "the latest complete sweep", or the sweeps merged ("sweeps 3 and 4 merged").
    std::string pointSetText() const;
    // Which detector the numbers come from, for a comment line.
    std::string detectorText() const;
    // The known path latency, for a comment line.
    std::string knownLatencyText() const;
};

// What the outputs show from the script's readouts alone (the points of `set`).
ResponseShown showResponse(const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                           bool compare);
// What the outputs show: the precise detector's points when `precise` has
// any, otherwise those of `set`.
ResponseShown showResponse(const ResponsePointSet& set, const PreciseResponse& precise,
                           const std::optional<ResponseReference>& reference, bool compare);

// Judges the rows `shown` exports (the difference while comparing) against
// `limits` into `shown.limits`; `distortion` (may be null) gives the THD.
void judgeAgainst(ResponseShown& shown, const ResponseLimits& limits, const DistortionTable* distortion);

// "2026-12-22 10:30 UTC".
std::string utcDateText(std::time_t when);

// The FRD file's comment lines (without the leading "* ").
std::vector<std::string> frdComments(const ResponseShown& shown, std::time_t when);

// The report image's title line: the date, the rate and the calibration state.
std::string reportTitle(const ResponseShown& shown, std::time_t when);

// Fails with "nothing written to PATH: reason" when `shown` has no rows to
// write (no point measured, or none inside the reference's range while
// comparing); the outputs then write nothing.
Status hasRowsToWrite(const ResponseShown& shown, const std::string& path);

// Writes the FRD file through a temporary file and a rename. A failure reads
// "cannot write PATH: reason", or "nothing written to PATH: ..." when there
// are no rows; the file is then as it was.
Status writeResponseFrd(const std::string& path, const ResponseShown& shown, std::time_t when);

// Reads a reference; a failure names the file, the line and the reason.
Result<ResponseReference> loadResponseReference(const std::string& path);

}  // namespace scopelab
