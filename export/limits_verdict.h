#pragma once
// A measured response judged against limits (export/limits_file.h): each
// point passes, fails, is flagged (not precise: never a pass) or lies outside
// every curve's range (not judged); the whole passes only when at least one
// point was judged, none failed, none is flagged and no point of the sweep is
// missing.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread (these allocate).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/limits_file.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "measure/response_curve.h"

namespace scopelab {

enum class PointVerdict { kPass, kFail, kFlagged, kNotJudged };

// "pass", "fail", "flagged", "not judged".
const char* verdictWord(PointVerdict verdict);

// Which limit a point came nearest to, or went furthest beyond.
enum class LimitKind { kNone, kMagnitude, kPhase, kThd };

struct JudgedPoint {
    int32_t index = -1;  // the sweep's point, -1 when the rows do not say (the readouts' points)
    double hz = 0;
    PointVerdict verdict = PointVerdict::kNotJudged;
    // Why it failed, was flagged or was not judged ("0.620 dB above the
    // upper limit 0.500 dB"); empty for a pass.
    std::string why;
    // The limit it failed by the most (its excess, dB for the magnitude and
    // THD re the limit, degrees for the phase), or for a pass the
    // magnitude's least margin inside its bounds (dB; infinite with none).
    LimitKind kind = LimitKind::kNone;
    double excess = 0;
    double marginDb = 0;
};

struct LimitsVerdict {
    std::string file;  // the limits file's name, one line
    ResponseLimits limits;  // what the points were judged against, for drawing
    bool pass = false;
    // The rows judged and the flagged points, frequencies rising.
    std::vector<JudgedPoint> points;
    int32_t judged = 0, failed = 0, flagged = 0, notJudged = 0;
    bool complete = true;  // false: the sweep's later points were not measured
    // The failing point furthest beyond its limit, or with none failing the
    // judged point nearest a magnitude bound; none when nothing was judged.
    std::optional<std::size_t> worst;
    // What the limits' ranges and the measurement's leave unjudged, one line each.
    std::vector<std::string> notes;

    const char* word() const { return pass ? "pass" : "fail"; }
    // "limits NAME: pass, 49 of 49 points within ...", for a comment line,
    // the summary and the report.
    std::string summaryText() const;
    // The worst point in words ("worst 1000.0 Hz: 0.620 dB above ..."), or empty.
    std::string worstText() const;
    // The comment lines of the response outputs (without "* ").
    std::vector<std::string> commentLines() const;
};

// Judges `rows` (what the FRD holds: dB and degrees at their frequencies)
// against `limits`. `precise` gives the flagged points (and the rows' sweep
// indices) when it is available; `complete` says whether the sweep's points
// were all measured; `distortion` (may be null) gives each point's THD for
// a THD curve.
LimitsVerdict judgeResponse(const ResponseLimits& limits, const ResponseCurve& rows, const PreciseResponse& precise,
                            bool complete, const DistortionTable* distortion);

}  // namespace scopelab
