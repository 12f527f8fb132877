/*
 * Builds the response that is shown and exported, and writes it as an FRD file with comments that
 * tell how it was measured. showResponse gathers the measured curve and its summary, aligns a
 * reference's phase and then, if comparing, takes the difference. judgeAgainst may follow and
 * stores a verdict, which frdComments includes, so it has to run before the file is written.
 * writeResponseFrd refuses an empty result, then replaces the file. loadResponseReference reads
 * such a curve back together with the rate and latency that the alignment depends on.
 */
#include "export/response_export.h"

#include <algorithm>
#include <cmath>

#include "export/frd_file.h"
#include "export/one_line_text.h"
#include "base/replace_file.h"

namespace scopelab {
std::string ResponseReference::name() const {
    const auto slash = file.rfind('/');
    // Only the part after the last slash is kept; a name without a slash is used whole. Passing it
    // through oneLineText matters because the name ends up inside comment lines and titles.
    return oneLineText(slash == std::string::npos ? file : file.substr(slash + 1));
}

// Only the script's readouts can be unreliable at low frequencies, so a precise or swept response
// reports 0. The count is over the measured rows, not over the difference from a reference.
int ResponseShown::unreliablePoints() const {
    if (precise || sweep) return 0;
    int n = 0;
    for (const ResponseRow& r : measured) n += r.hz < kReliableFromHz;
    return n;
}

namespace {

// A reference that records the known latency its phase carries is moved onto
// the measurement's path by the difference (the device's own delay stays in
// both); one that records none is compared as it is, and the text says so.
void alignReference(ResponseShown& shown) {
    // Needs precise, preciseInfo, summary and reference to be set already, and must run once: the
    // recorded latency is left as it was, so a second call would shift the phase again.
    if (!shown.reference) return;
    ResponseReference& ref = *shown.reference;
    // A negative latency stands for "not known", and a response that is not precise has none to
    // offer.
    const int64_t ours = shown.precise ? shown.preciseInfo.latencyInPhase() : -1;
    const int32_t rate = shown.summary.rate;
    const std::string name = ref.name();
    if (ref.latencyInPhase < 0) {
        shown.alignmentText = "the reference " + name +
                              " records no known path latency: its phase may carry another path delay";
    } else if (ours < 0) {
        shown.alignmentText = "this measurement's path latency is not known: the reference " + name +
                              " is compared as it is, its phase may carry another path delay";
    } else if (ref.rate != rate || rate <= 0) {
        shown.alignmentText = "the reference " + name + " was measured at " + std::to_string(ref.rate) +
                              " Hz: not aligned, its phase may carry another path delay";
    } else if (ref.latencyInPhase == ours) {
        shown.aligned = true;
        shown.alignmentText = "the reference " + name + " was measured with the same known path latency (" +
                              std::to_string(ours) + " frames in its phase): nothing to align";
    } else {
        shown.aligned = true;
        // Example: a reference with 256 frames and a measurement with 384 give 128. At 1000 Hz and
        // a rate of 48000 the phase moves by -360 x 1000 x 128 / 48000 = -960 degrees, the same
        // angle as 120 once whole turns are dropped. A negative difference moves it the other way.
        shown.alignedBy = ours - ref.latencyInPhase;
        // Changes the copy held by shown; the caller's reference keeps its phase.
        for (ResponseRow& r : ref.curve) {
            r.degrees = wrapDegrees(r.degrees + delayDegrees(r.hz, static_cast<double>(shown.alignedBy), rate));
        }
        shown.alignmentText = "the reference " + name + " aligned onto this path: its phase carried " +
                              std::to_string(ref.latencyInPhase) + " frames of known path latency, this one " +
                              std::to_string(ours) + ", so its phase moved by -360 x f x " +
                              std::to_string(shown.alignedBy) + " / " + std::to_string(rate) +
                              " degrees (the device's own delay is not aligned)";
    }
}

}  // namespace

ResponseShown showResponse(const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                           bool compare) {
    ResponseShown shown;
    // Fills the summary as well as the curve, and alignReference reads the rate from that summary.
    shown.measured = curveOf(set, &shown.summary);
    shown.reference = reference;
    shown.compare = compare;
    alignReference(shown);
    // Has to follow the alignment, or the difference in known path latency would appear as a phase
    // difference between the two devices.
    if (shown.comparing()) shown.difference = compareResponses(shown.measured, shown.reference->curve);
    return shown;
}

ResponseShown showResponse(const ResponsePointSet& set, const PreciseResponse& precise,
                           const std::optional<ResponseReference>& reference, bool compare) {
    // Falls back to the readouts but still hands on preciseInfo. shown.precise is not set on this
    // path, and the texts below test it before they use anything from preciseInfo.
    if (!precise.available) {
        ResponseShown shown = showResponse(set, reference, compare);
        shown.preciseInfo = precise;
        return shown;
    }
    ResponseShown shown;
    shown.precise = true;
    shown.preciseInfo = precise;
    // Only the usable rows become the measured curve. Flagged points stay in preciseInfo.flagged,
    // where the comments, the verdict and hasRowsToWrite find them.
    for (const PreciseRow& r : precise.rows) shown.measured.push_back({r.hz, r.db, r.degrees});
    // Calibration is one state for the whole precise sweep, so the calibrated count is either all
    // the points or 0.
    const bool calibrated = precise.calibration == PreciseCalibration::kApplied;
    const int points = static_cast<int>(shown.measured.size());
    shown.summary = ResponseSummary{precise.rate, precise.block, precise.steps, precise.complete, points,
                                    calibrated ? points : 0};
    shown.reference = reference;
    shown.compare = compare;
    alignReference(shown);
    if (shown.comparing()) shown.difference = compareResponses(shown.measured, shown.reference->curve);
    return shown;
}

void judgeAgainst(ResponseShown& shown, const ResponseLimits& limits, const DistortionTable* distortion) {
    // Judges exported(), the same rows that writeResponseFrd writes, so verdict and file agree.
    // Without a precise response an empty one is passed, which keeps flagged points left from the
    // fallback out of the verdict.
    shown.limits = judgeResponse(limits, shown.exported(), shown.precise ? shown.preciseInfo : PreciseResponse{},
                                 shown.summary.complete, distortion);
}

std::string ResponseShown::calibrationText() const {
    return precise ? preciseInfo.calibrationText() : summary.calibrationText();
}

std::string ResponseShown::calibrationWords() const {
    // With a calibration file applied there are two calibrations to tell apart, so this one is
    // then called the reference calibration.
    const bool file = precise && preciseInfo.calibrationFile.applied;
    return (file ? "reference calibration " : "calibration ") + calibrationText();
}

std::string ResponseShown::calibrationFileText() const {
    // An empty text tells frdComments to leave the line out.
    if (!precise) return {};
    const CalibrationNote& note = preciseInfo.calibrationFile;
    return note.text(note.phase ? "the measuring chain's magnitude and phase divided out"
                                : "the measuring chain's magnitude divided out (the file holds no phase)");
}

std::string ResponseShown::pointSetText() const {
    // Several merged sweeps are described by their own list; a single sweep or the readouts use
    // the summary's text.
    if (precise && !preciseInfo.mergedSweeps.empty()) return mergedSweepsText(preciseInfo.mergedSweeps);
    return summary.pointSetText();
}

std::string ResponseShown::knownLatencyText() const {
    if (precise) return preciseInfo.knownLatencyText();
    return "path latency known to the program: not known (the script's readouts)";
}

std::string ResponseShown::detectorText() const {
    // The order matters: precise wins over sweep, and the script's readouts are what remains when
    // neither is set.
    if (precise) return preciseInfo.detectorText();
    if (sweep) return sweepDetector;
    return "detector: the script's readouts (ave 1 and ave 2 of the block before each drawing); the precise "
           "detector needs two tg tones multiplied by one returning input";
}

std::string utcDateText(std::time_t when) {
    std::tm tm {};
    // gmtime_r fills the caller's own struct, unlike gmtime, whose result is shared between calls.
    gmtime_r(&when, &tm);
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified, so they must not be returned.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm) == 0) return "unknown date";
    return text;
}

std::vector<std::string> frdComments(const ResponseShown& shown, std::time_t when) {
    const ResponseSummary& s = shown.summary;
    std::vector<std::string> lines;
    // SCOPELAB_VERSION is joined to its neighbours at compile time and must therefore be a string
    // literal.
    lines.push_back("scopelab " SCOPELAB_VERSION " frequency response, " + utcDateText(when));
    lines.push_back("rate " + std::to_string(s.rate) + " Hz, block " + std::to_string(s.block) + ", sweep steps " +
                    std::to_string(s.steps) + ", " + shown.calibrationWords());
    if (const std::string file = shown.calibrationFileText(); !file.empty()) lines.push_back(file);
    lines.push_back("points: " + shown.pointSetText() + ", " + std::to_string(s.points) + " points");
    if (!shown.channelText.empty()) lines.push_back(shown.channelText);
    lines.push_back(shown.detectorText());
    lines.push_back(shown.knownLatencyText());
    // The text is built in either case, but shown.precise decides whether it is written, because
    // preciseInfo may also be filled after a fallback to the readouts. The flagged and dropout
    // lines below follow the same pattern.
    if (const std::string uncertainty = shown.preciseInfo.uncertaintyText(); shown.precise && !uncertainty.empty()) {
        lines.push_back(uncertainty);
    }
    // States what 0 dB refers to. A response taken between two inputs needs neither remark about
    // the tone sent, and a calibrated one gets no line here.
    if (shown.precise && shown.preciseInfo.betweenInputs) {
        lines.push_back("relative to the reference input, point by point: the path's delay and latency, common to "
                        "both inputs, cancel");
    } else if (shown.precise && shown.preciseInfo.calibration != PreciseCalibration::kApplied) {
        lines.push_back(shown.preciseInfo.calibrationFile.applied
                            ? "no reference calibration: relative to the tone sent, the calibration file's chain "
                              "divided out, with the phase of the loop delay"
                            : "uncalibrated: relative to the tone sent, so a plain cable reads 0 dB with the phase of "
                              "the loop delay");
    }
    if (const std::string flagged = shown.preciseInfo.flaggedText(); shown.precise && !flagged.empty()) {
        lines.push_back(flagged);
    }
    if (const std::string dropouts = shown.preciseInfo.dropoutText(); shown.precise && !dropouts.empty()) {
        lines.push_back(dropouts);
    }
    if (shown.comparing()) {
        // The difference may hold fewer points than the measurement, since only those inside the
        // reference's range are compared; the count tells the reader how many remain.
        lines.push_back("measurement minus the reference " + shown.reference->name() + " (" +
                        std::to_string(shown.difference.size()) + " points inside its range)");
    } else if (shown.reference) {
        lines.push_back("reference shown beside it: " + shown.reference->name());
    }
    if (!shown.alignmentText.empty()) lines.push_back(shown.alignmentText);
    if (const int low = shown.unreliablePoints(); low > 0) {
        lines.push_back("the " + std::to_string(low) + " points below " + std::to_string(static_cast<int>(kReliableFromHz)) +
                        " Hz are unreliable: the detector's 7 Hz low-pass lets ripple at twice the tone through");
    }
    if (shown.limits) {
        for (const std::string& line : shown.limits->commentLines()) lines.push_back(line);
    }
    if (!shown.limitsNotJudged.empty()) lines.push_back(shown.limitsNotJudged);
    lines.push_back("frequency Hz, magnitude dB, phase degrees");
    return lines;
}

std::string reportTitle(const ResponseShown& shown, std::time_t when) {
    std::string title = "Frequency response, " + utcDateText(when) + ", " + std::to_string(shown.summary.rate) +
                        " Hz, " + shown.calibrationWords();
    if (shown.precise && shown.preciseInfo.calibrationFile.applied)
        title += ", " + shown.preciseInfo.calibrationFile.shortText();
    if (!shown.summary.complete) title += ", first sweep not complete";
    if (shown.comparing()) title += ", minus " + shown.reference->name();
    return title;
}

Status hasRowsToWrite(const ResponseShown& shown, const std::string& path) {
    if (!shown.exported().empty()) return {};
    // Explains an empty result: when comparing, the ranges do not meet; otherwise nothing was
    // measured, unless the flagged points below give a better reason.
    std::string why = shown.comparing() ? "no measured point lies inside the reference's range" : "no points measured yet";
    if (!shown.comparing() && shown.precise && !shown.preciseInfo.flagged.empty()) {
        const PreciseResponse& info = shown.preciseInfo;
        // Points flagged only for a change of path with no dropout counted
        // were taken across a restart of the cards (a new rate or block
        // length, other devices): the sweep that follows has them.
        const bool restarted = std::all_of(info.flagged.begin(), info.flagged.end(), [](const PreciseRow& r) {
            return r.flags == precise_flags::kDropout && r.dropouts == 0;
        });
        why = restarted ? "no point measured yet since the cards restarted at " + std::to_string(info.rate) +
                              " Hz, block " + std::to_string(info.block) + " (the next sweep measures them)"
                        : "every measured point is flagged (" + preciseFlagText(info.flagged.front().flags) + ")";
    }
    return Status::failure("nothing written to " + path + ": " + why);
}

Status writeResponseFrd(const std::string& path, const ResponseShown& shown, std::time_t when) {
    // Checked before the file is touched, so an existing file at path stays as it was when there
    // is nothing to write.
    if (Status rows = hasRowsToWrite(shown, path); !rows.ok()) return rows;
    Status written = replaceFileContents(path, frdText(shown.exported(), frdComments(shown, when)));
    if (!written.ok()) return Status::failure("cannot write " + path + ": " + written.message());
    return {};
}

Result<ResponseReference> loadResponseReference(const std::string& path) {
    // Receives what the file records beside its curve. A negative latencyInPhase makes
    // alignReference compare the curve as it is and say so.
    FrdRecord record;
    Result<ResponseCurve> curve = readFrdFile(path, &record);
    if (!curve.ok()) return curve.status();
    // The whole path is kept here and name() shortens it for display. The curve is moved out only
    // after the check that reading succeeded.
    ResponseReference reference{path, std::move(*curve)};
    reference.rate = record.rate;
    reference.latencyInPhase = record.latencyInPhase;
    return reference;
}

}  // namespace scopelab
