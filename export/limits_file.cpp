/*
 * Reads tolerance limits for up to four curves and looks up the bounds at a frequency. parseLimits
 * keeps a current section, starting with magnitude; a line with a lone word switches it, and other
 * data lines add a point to its curve. Each curve is checked for two points when its section ends,
 * either at the next word or at the end of the text. LimitCurve::at then interpolates between the
 * stored points and relies on the rising order enforced here.
 */
#include "export/limits_file.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "export/data_lines.h"
#include "export/one_line_text.h"
#include "script/script_file.h"

namespace scopelab {
namespace {

using data_lines::lineError;

// The values index `seen` and `sectionLine` in parseLimits. A new section needs larger arrays
// there, and entries in sectionName, sectionWord and curveOf.
enum class Section { kMagnitude, kPhase, kThd, kCrosstalk };

// Serves both the messages and the matching in sectionWord, which lowers the word first, so the
// names must be lower case.
const char* sectionName(Section s) {
    switch (s) {
        case Section::kMagnitude: return "magnitude";
        case Section::kPhase: return "phase";
        case Section::kThd: return "thd";
        case Section::kCrosstalk: return "crosstalk";
    }
    return "";
}

std::optional<Section> sectionWord(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(c | 0x20); });
    for (Section s : {Section::kMagnitude, Section::kPhase, Section::kThd, Section::kCrosstalk}) {
        if (lower == sectionName(s)) return s;
    }
    return std::nullopt;
}

// A bound's value: a finite number, or "-" for none where `open` allows it.
Status readBound(std::string_view text, bool open, std::optional<double>& bound) {
    // `open` is true only for magnitude, where a one-sided limit makes sense of an unset bound; on
    // failure `bound` keeps its earlier value.
    if (text == "-") {
        if (!open) return Status::failure("\"-\" (no bound) where this curve needs a number");
        bound.reset();
        return {};
    }
    const Result<double> number = data_lines::parseNumber(text);
    if (!number.ok()) return number.status();
    bound = *number;
    return {};
}

// The value at `hz` on the line between (h0, v0) and (h1, v1), in log frequency.
double between(double hz, double h0, double v0, double h1, double v1) {
    // Equal frequencies would divide by log(1) = 0. Otherwise equal ratios count as equal steps:
    // from 0 dB at 100 Hz to -6 dB at 10000 Hz, 1000 Hz gives t = 0.5 and so -3 dB.
    if (h1 == h0) return v0;
    const double t = std::log(hz / h0) / std::log(h1 / h0);
    return v0 + t * (v1 - v0);
}

}  // namespace

// The curve must have a point, since both ends are read without a test. Outside its range the
// nearest end point is returned whole, with its own frequency instead of `hz`, which lets a caller
// see that it asked beyond the curve.
LimitPoint LimitCurve::at(double hz) const {
    auto after = std::lower_bound(points.begin(), points.end(), hz,
                                  [](const LimitPoint& p, double f) { return p.hz < f; });
    if (after == points.end()) return points.back();
    // On a point its own bounds hold, even where a neighbour has none.
    if (after->hz == hz || after == points.begin()) return *after;
    const LimitPoint& a = *(after - 1);
    const LimitPoint& b = *after;
    LimitPoint p{hz, std::nullopt, std::nullopt};
    // A side is interpolated only when both neighbours bound it; between "-" and a number that
    // side stays unlimited.
    if (a.lower && b.lower) p.lower = between(hz, a.hz, *a.lower, b.hz, *b.lower);
    if (a.upper && b.upper) p.upper = between(hz, a.hz, *a.upper, b.hz, *b.upper);
    return p;
}

Result<ResponseLimits> parseLimits(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ResponseLimits limits;
    // Lines before any section word belong to magnitude, so a file may do without words
    // altogether.
    Section section = Section::kMagnitude;
    bool seen[4] = {false, false, false, false};
    std::size_t sectionLine[4] = {0, 0, 0, 0};
    std::size_t lastLine = 0, lineNumber = 0, points = 0;
    std::vector<std::string_view> values;
    // Magnitude is also the fallback after the switch, so that every path returns a curve.
    auto curveOf = [&limits](Section s) -> LimitCurve& {
        switch (s) {
            case Section::kMagnitude: break;
            case Section::kPhase: return limits.phase;
            case Section::kThd: return limits.thd;
            case Section::kCrosstalk: return limits.crosstalk;
        }
        return limits.magnitude;
    };
    // A curve needs a range of frequencies, so two points.
    auto checkEnded = [&](Section s) -> Status {
        const LimitCurve& curve = curveOf(s);
        // A section that never appeared is fine; one that was named or given a point needs two
        // points.
        if (!seen[static_cast<int>(s)] || curve.points.size() >= 2) return {};
        // A magnitude section opened without a word has no line to point to, so none is named.
        const std::string where = sectionLine[static_cast<int>(s)] > 0
                                      ? " (from line " + std::to_string(sectionLine[static_cast<int>(s)]) + ")"
                                      : "";
        return Status::failure(std::string("the ") + sectionName(s) + " curve" + where + " has " +
                               std::to_string(curve.points.size()) +
                               (curve.points.size() == 1 ? " point" : " points") +
                               ": a curve needs two at least (its first and last frequency)");
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t firstChar = line.find_first_not_of(" \t");
        if (firstChar == std::string_view::npos) continue;
        if (line[firstChar] == '*' || line[firstChar] == '#') continue;
        // Comes before the messages below that quote text from the line.
        if (const auto control = data_lines::controlByte(line))
            return lineError(lineNumber, *control + " in a limit's line");
        if (!isValidUtf8(line)) return lineError(lineNumber, "bytes that are not UTF-8 text");
        if (Status split = data_lines::splitValues(line, values); !split.ok())
            return lineError(lineNumber, split.message());
        // A lone value that isn't a number must be a section word. A lone number goes on and fails
        // on the count of values instead.
        if (values.size() == 1 && !data_lines::parseNumber(values[0]).ok()) {
            const std::optional<Section> word = sectionWord(values[0]);
            if (!word) {
                return lineError(lineNumber, "\"" + oneLineText(values[0]) +
                                                 "\" is neither a number nor a section (magnitude, phase, thd, "
                                                 "crosstalk)");
            }
            // A section can't be resumed. Since points also mark it as seen, the word "magnitude"
            // after unnamed leading points is refused too.
            if (seen[static_cast<int>(*word)])
                return lineError(lineNumber, std::string("the ") + sectionName(*word) + " section again");
            // Has to run while `section` still holds the old one. The fault is reported at the
            // line of the new word, where the old section ended.
            if (Status ended = checkEnded(section); !ended.ok()) return lineError(lineNumber, ended.message());
            section = *word;
            seen[static_cast<int>(section)] = true;
            sectionLine[static_cast<int>(section)] = lineNumber;
            continue;
        }
        // Marks magnitude when it was opened by a point and not by a word; for the others it is
        // already set.
        seen[static_cast<int>(section)] = true;
        const bool thd = section == Section::kThd, crosstalk = section == Section::kCrosstalk;
        // THD and crosstalk have only an upper limit, so their lines are one value shorter and
        // their points leave `lower` unset.
        const std::size_t wanted = thd || crosstalk ? 2 : 3;
        const char* columns = thd         ? "Hz and the most THD in percent"
                              : crosstalk ? "Hz and the most crosstalk in dB"
                              : section == Section::kPhase ? "Hz, lower degrees and upper degrees"
                                                           : "Hz, lower dB and upper dB";
        if (values.size() != wanted) {
            return lineError(lineNumber, std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                                             " where a " + sectionName(section) + " line has " +
                                             std::to_string(wanted) + " (" + columns + ")");
        }
        const Result<double> hz = data_lines::parseNumber(values[0]);
        if (!hz.ok()) return lineError(lineNumber, hz.message());
        if (!(*hz > 0)) return lineError(lineNumber, "the frequency " + std::string(values[0]) + " is not above 0 Hz");
        LimitPoint point{*hz, std::nullopt, std::nullopt};
        if (thd) {
            if (Status b = readBound(values[1], false, point.upper); !b.ok()) return lineError(lineNumber, b.message());
            // A percentage can't be negative, but 0 is allowed. Crosstalk below has no such test,
            // because its decibels are normally negative.
            if (*point.upper < 0)
                return lineError(lineNumber, "the most THD " + std::string(values[1]) + " % is below 0");
        } else if (crosstalk) {
            if (Status b = readBound(values[1], false, point.upper); !b.ok()) return lineError(lineNumber, b.message());
        } else {
            const bool open = section == Section::kMagnitude;
            if (Status b = readBound(values[1], open, point.lower); !b.ok()) return lineError(lineNumber, b.message());
            if (Status b = readBound(values[2], open, point.upper); !b.ok()) return lineError(lineNumber, b.message());
            // Only a magnitude line can get here with "-" twice, as a phase line has already
            // failed on the first.
            if (!point.lower && !point.upper) return lineError(lineNumber, "no bound on either side");
            // Equal limits are accepted and leave a single permitted value.
            if (point.lower && point.upper && *point.lower > *point.upper) {
                return lineError(lineNumber, "the lower limit " + std::string(values[1]) + " is above the upper " +
                                                 std::string(values[2]));
            }
        }
        LimitCurve& curve = curveOf(section);
        // Compared within the curve only, so a new section may start again at a low frequency. As
        // sections are never resumed, `lastLine` is the line of this curve's previous point.
        if (!curve.points.empty() && !(point.hz > curve.points.back().hz)) {
            return lineError(lineNumber, "the frequency " + std::string(values[0]) + " Hz does not rise above line " +
                                             std::to_string(lastLine) + "'s " + generalText(curve.points.back().hz) +
                                             " Hz");
        }
        // The limit counts the points of all curves together.
        if (points == kLimitsMaxPoints)
            return lineError(lineNumber, "more than " + std::to_string(kLimitsMaxPoints) + " points");
        ++points;
        lastLine = lineNumber;
        curve.points.push_back(point);
    }
    if (points == 0)
        return Status::failure(lineNumber == 0 ? "the file is empty" : "no limits, only comments and blank lines");
    // The last section has no word after it to trigger the check, so it is made here, without a
    // line number.
    if (Status ended = checkEnded(section); !ended.ok()) return ended;
    // Limits for phase, THD or crosstalk alone are not enough.
    if (!limits.magnitude.given()) return Status::failure("no magnitude curve (the lines before any section word)");
    return limits;
}

Result<ResponseLimits> readLimitsFile(const std::string& path) {
    const Result<std::string> read = data_lines::readWholeFile(path, "a limits file");
    if (!read.ok()) return read.status();
    Result<ResponseLimits> limits = parseLimits(*read);
    // parseLimits knows only the text, so the path is put before its message here.
    if (!limits.ok()) return Status::failure(path + ": " + limits.message());
    const std::size_t slash = path.rfind('/');
    limits->name = oneLineText(slash == std::string::npos ? path : path.substr(slash + 1));
    return limits;
}

}  // namespace scopelab
