#include "export/response_export.h"

#include "export/frd_file.h"
#include "export/one_line_text.h"
#include "base/replace_file.h"

namespace scopelab {
std::string ResponseReference::name() const {
    const auto slash = file.rfind('/');
    return oneLineText(slash == std::string::npos ? file : file.substr(slash + 1));
}

int ResponseShown::unreliablePoints() const {
    if (precise) return 0;
    int n = 0;
    for (const ResponseRow& r : measured) n += r.hz < kReliableFromHz;
    return n;
}

ResponseShown showResponse(const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                           bool compare) {
    ResponseShown shown;
    shown.measured = curveOf(set, &shown.summary);
    shown.reference = reference;
    shown.compare = compare;
    if (shown.comparing()) shown.difference = compareResponses(shown.measured, shown.reference->curve);
    return shown;
}

ResponseShown showResponse(const ResponsePointSet& set, const PreciseResponse& precise,
                           const std::optional<ResponseReference>& reference, bool compare) {
    if (!precise.available) {
        ResponseShown shown = showResponse(set, reference, compare);
        shown.preciseInfo = precise;
        return shown;
    }
    ResponseShown shown;
    shown.precise = true;
    shown.preciseInfo = precise;
    for (const PreciseRow& r : precise.rows) shown.measured.push_back({r.hz, r.db, r.degrees});
    const bool calibrated = precise.calibration == PreciseCalibration::kApplied;
    const int points = static_cast<int>(shown.measured.size());
    shown.summary = ResponseSummary{precise.rate, precise.block, precise.steps, precise.complete, points,
                                    calibrated ? points : 0};
    shown.reference = reference;
    shown.compare = compare;
    if (shown.comparing()) shown.difference = compareResponses(shown.measured, shown.reference->curve);
    return shown;
}

std::string ResponseShown::calibrationText() const {
    return precise ? preciseInfo.calibrationText() : summary.calibrationText();
}

std::string ResponseShown::pointSetText() const {
    if (precise && !preciseInfo.mergedSweeps.empty()) return mergedSweepsText(preciseInfo.mergedSweeps);
    return summary.pointSetText();
}

std::string ResponseShown::detectorText() const {
    if (precise) return preciseInfo.detectorText();
    return "detector: the script's readouts (ave 1 and ave 2 of the block before each drawing); the precise "
           "detector needs two tg tones multiplied by one returning input";
}

std::string utcDateText(std::time_t when) {
    std::tm tm {};
    gmtime_r(&when, &tm);
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm) == 0) return "unknown date";
    return text;
}

std::vector<std::string> frdComments(const ResponseShown& shown, std::time_t when) {
    const ResponseSummary& s = shown.summary;
    std::vector<std::string> lines;
    lines.push_back("scopelab " SCOPELAB_VERSION " frequency response, " + utcDateText(when));
    lines.push_back("rate " + std::to_string(s.rate) + " Hz, block " + std::to_string(s.block) + ", sweep steps " +
                    std::to_string(s.steps) + ", calibration " + shown.calibrationText());
    lines.push_back("points: " + shown.pointSetText() + ", " + std::to_string(s.points) + " points");
    lines.push_back(shown.detectorText());
    if (shown.precise && shown.preciseInfo.calibration != PreciseCalibration::kApplied) {
        lines.push_back("uncalibrated: relative to the tone sent, so a plain cable reads 0 dB with the phase of the "
                        "loop delay");
    }
    if (const std::string flagged = shown.preciseInfo.flaggedText(); shown.precise && !flagged.empty()) {
        lines.push_back(flagged);
    }
    if (const std::string dropouts = shown.preciseInfo.dropoutText(); shown.precise && !dropouts.empty()) {
        lines.push_back(dropouts);
    }
    if (shown.comparing()) {
        lines.push_back("measurement minus the reference " + shown.reference->name() + " (" +
                        std::to_string(shown.difference.size()) + " points inside its range)");
    } else if (shown.reference) {
        lines.push_back("reference shown beside it: " + shown.reference->name());
    }
    if (const int low = shown.unreliablePoints(); low > 0) {
        lines.push_back("the " + std::to_string(low) + " points below " + std::to_string(static_cast<int>(kReliableFromHz)) +
                        " Hz are unreliable: the detector's 7 Hz low-pass lets ripple at twice the tone through");
    }
    lines.push_back("frequency Hz, magnitude dB, phase degrees");
    return lines;
}

std::string reportTitle(const ResponseShown& shown, std::time_t when) {
    std::string title = "Frequency response, " + utcDateText(when) + ", " + std::to_string(shown.summary.rate) +
                        " Hz, calibration " + shown.calibrationText();
    if (!shown.summary.complete) title += ", first sweep not complete";
    if (shown.comparing()) title += ", minus " + shown.reference->name();
    return title;
}

bool hasRowsToWrite(const ResponseShown& shown, const std::string& path, std::string& error) {
    if (!shown.exported().empty()) return true;
    std::string why = shown.comparing() ? "no measured point lies inside the reference's range" : "no points measured yet";
    if (!shown.comparing() && shown.precise && !shown.preciseInfo.flagged.empty()) {
        why = "every measured point is flagged (" + preciseFlagText(shown.preciseInfo.flagged.front().flags) + ")";
    }
    error = "nothing written to " + path + ": " + why;
    return false;
}

bool writeResponseFrd(const std::string& path, const ResponseShown& shown, std::time_t when, std::string& error) {
    if (!hasRowsToWrite(shown, path, error)) return false;
    std::string reason;
    if (!replaceFileContents(path, frdText(shown.exported(), frdComments(shown, when)), reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

std::optional<ResponseReference> loadResponseReference(const std::string& path, std::string& error) {
    ResponseReference reference{path, {}};
    if (!readFrdFile(path, reference.curve, error)) return std::nullopt;
    return reference;
}

}  // namespace scopelab
