#pragma once
// The precise detector's sweep as the outputs show it: each point's response
// in dB and degrees, calibrated (the complex quotient with the reference
// point) when calibration is on and the reference belongs to the same plan
// and path; the points that are flagged, and why; and the words the outputs
// use to say which detector, window, delay and calibration their numbers
// come from.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread (these allocate).

#include <cstdint>
#include <string>
#include <vector>

#include "measure/calibration_note.h"
#include "measure/precise_detector.h"

namespace scopelab {

// Two sweeps' loop delays further apart than this (in samples) are two paths.
inline constexpr double kSameDelaySamples = 0.01;

enum class PreciseCalibration {
    kOff,          // calibration is off: the raw response
    kApplied,      // divided by the reference
    kNoReference,  // on, but no complete sweep was there to take
    kOtherPlan,    // on, but the reference belongs to another rate, block or sweep plan
    kOtherPath,    // on, but the devices changed or a dropout moved the delay since
};

struct PreciseRow {
    int32_t index = 0;
    double hz = 0, db = 0, degrees = 0;
    uint16_t flags = 0;  // the point's own or its reference point's
    uint32_t dropouts = 0;  // counted during the point's dwell
    // Standard uncertainty in dB and degrees (with the reference point's
    // when calibrated).
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    // A calibration file is applied, but does not reach this point's frequency.
    bool beyondCalibrationFile = false;
};

struct PreciseResponse {
    // False when the sweep holds no point of the precise detector (the
    // network has no measuring shape): the outputs then use the readouts.
    bool available = false;
    int32_t rate = 0, block = 0, steps = 0;
    bool complete = false;
    PreciseCalibration calibration = PreciseCalibration::kOff;
    std::string calibrationWhy;  // for kOtherPlan and kOtherPath
    std::vector<PreciseRow> rows;     // the precise points, frequencies rising
    std::vector<PreciseRow> flagged;  // measured but not precise
    int32_t windowStartMin = 0, windowStartMax = 0;    // samples after the step
    int32_t windowLengthMin = 0, windowLengthMax = 0;  // samples
    double loopDelay = -1;  // the loop's own delay in samples, < 0 unknown
    double pathDelay = -1;  // the delay of the sweep's whole path
    // The largest standard uncertainty of the rows, dB and degrees.
    double worstUncertaintyDb = 0, worstUncertaintyDegrees = 0;
    uint64_t sweep = 0;     // the sweep's number (the first is 1)
    DropoutRecord dropoutRecord;  // the sweeps dropouts touched, up to this one
    // The numbers of the sweeps the points came from when they were merged
    // from several (measure/sweep_merge.h), rising; empty: one sweep.
    std::vector<uint64_t> mergedSweeps;
    PathLatency knownLatency;     // the path latency the program knew for the sweep
    // Calibration applied across a dropout or a restart that changed only
    // the known latency: the reference was moved onto this path by
    // `calibrationAlignedBy` frames (this path's known latency less the
    // reference's).
    bool calibrationAligned = false;
    int64_t calibrationAlignedBy = 0;
    // The calibration file divided out of the rows (measure/chain_calibration.h).
    CalibrationNote calibrationFile;
    // The transfer function between two inputs (measure/input_transfer.h):
    // the path's latency, common to both, is not in its phase.
    bool betweenInputs = false;

    // "calibration on (divided by the reference sweep)", "calibration off", ...
    std::string calibrationText() const;
    // The detector, its window and the loop delay, for a comment line.
    std::string detectorText() const;
    // The rows' worst uncertainty, for a comment line.
    std::string uncertaintyText() const;
    // One line naming the flagged points and why, or empty.
    std::string flaggedText() const;
    // When dropouts were counted in this sweep or an earlier one: the
    // sweep's number and its dropouts, the points they fell in, the points
    // flagged for them, and the earlier sweeps they touched, as parts of one
    // line ("sweep 7: 3 dropouts, during points ...", "points 12 to 49
    // flagged", "earlier sweeps touched by dropouts: 2, 5"); empty without
    // dropouts.
    std::vector<std::string> dropoutParts() const;
    // The parts joined by "; ", or empty.
    std::string dropoutText() const;
    // The known path latency in frames that the numbers' phase carries: the
    // sweep's uncalibrated, none (0) calibrated; -1 when not known.
    int64_t latencyInPhase() const;
    // "path latency known to the program: 3584 frames (output pacer 2048,
    // device periods 512, server-reported 1024), in the phase", for a
    // comment line (parseFrdRecord() reads it back).
    std::string knownLatencyText() const;
};

// How many dropouts a point's dwell counted, for its reading: "2 dropouts
// during this point", or empty for none.
std::string pointDropoutText(uint32_t dropouts);

// "path latency known to the program: 3584 frames (output pacer 2048, device
// periods 512, server-reported 1024)", or "...: not known".
std::string pathLatencyText(const PathLatency& latency);

// A standard uncertainty as the cursor and the report show it: "±1.2e-07 dB
// ±8e-07°", two significant digits; "±∞" for an infinite value.
std::string plusMinusText(double db, double degrees);

// What each flag says ("settled window shorter than one block", ...), joined by "; ".
std::string preciseFlagText(uint16_t flags);

// True when `reference` can calibrate `sweep`: the same rate, block length,
// steps and point frequencies; otherwise false with `why` set.
bool samePlan(const PreciseSweep& sweep, const PreciseSweep& reference, std::string& why);

// True when `sweep` ran on the loop `reference` ran on: the same path (the
// devices, and no dropout since), or the same devices and a loop delay
// measured again after the dropouts within kSameDelaySamples of the reference's.
bool sameLoop(const PreciseSweep& sweep, const PreciseSweep& reference);

// "sweeps 3 and 4 merged", or empty for one sweep.
std::string mergedSweepsText(const std::vector<uint64_t>& sweeps);

// Samples of a loop delay's change that the known latency need not explain.
inline constexpr double kExplainedDelay = 0.01;

// The phase in degrees at `hz` of a delay of `frames` at `rate`, as a path
// adds it: -360 f frames / rate.
double delayDegrees(double hz, double frames, int32_t rate);

// The outputs' view of `sweep`; `reference` is the raw sweep taken when
// calibration was switched on (null: none was there). A reference on
// another path of the same devices (a dropout, a Stop and Start since) still
// applies when the loop delay moved by what the known latency explains
// (within kExplainedDelay samples): it is moved onto this path by the known
// latency's difference, and the calibration text says so.
PreciseResponse preciseResponse(const PreciseSweep& sweep, bool calibrationOn, const PreciseSweep* reference);

}  // namespace scopelab
