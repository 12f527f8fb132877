/*
 * Turns calibration text into a ChainCalibration, in one pass over the lines. readCalibrationFile
 * fetches the bytes, hands them to parseCalibration and, once that succeeds, adds the name. Lines
 * leave the loop early as blank, unreadable comment, sensitivity line or comment; what remains
 * must be a point, read by data_lines::readPointLine. The first fault ends the parse, so no
 * partial curve is returned.
 */
#include "export/calibration_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/number_text.h"
#include "export/data_lines.h"
#include "export/one_line_text.h"
#include "script/script_file.h"

namespace scopelab {
namespace {

using data_lines::lineError;

constexpr data_lines::PointWords kCalibrationWords{"a point's line", "a frequency without dB",
                                                   "more than three values (Hz, dB, degrees)"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a line after its comment mark and blanks.
std::string_view lineText(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '*' || line[i] == '"')) ++i;
    std::string_view text = line.substr(i);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

// Setting bit 0x20 lowers ASCII capitals, so "SENS" and "Sens" both match; no character but a
// letter's two cases can yield that letter here.
bool isSensitivityLine(std::string_view text) {
    if (text.size() < 4) return false;
    std::string head(text.substr(0, 4));
    std::transform(head.begin(), head.end(), head.begin(), [](char c) { return static_cast<char>(c | 0x20); });
    return head == "sens";
}

// The first number in a sensitivity line ("Sens Factor =-1.378dB" holds -1.378).
std::optional<double> firstNumber(std::string_view text) {
    // A number starts at a digit, or at a point followed by a digit, with an optional sign
    // directly before it. In "Sens Factor =-1.378dB" the scan stops at '-', since '1' follows, and
    // the run ends before 'd', giving "-1.378".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool sign = (text[i] == '-' || text[i] == '+') && i + 1 < text.size();
        const std::size_t digits = sign ? i + 1 : i;
        if (!(isDigit(text[digits]) || (text[digits] == '.' && digits + 1 < text.size() && isDigit(text[digits + 1]))))
            continue;
        std::size_t end = digits;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.')) ++end;
        double value = 0;
        // A run such as "1.2.3" is no number, and the search ends there instead of picking up a
        // later figure, such as a serial number.
        if (readWholeNumber(text.substr(i, end - i), value, /*plusSign=*/true) == WholeNumber::kFinite) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<ChainCalibration> parseCalibration(std::string_view text) {
    // A UTF-8 byte order mark would otherwise stick to the first line and hide its comment mark or
    // spoil its first value.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ChainCalibration calibration;
    std::vector<std::string_view> values;
    std::size_t lineNumber = 0, lastPointLine = 0, valuesPerPoint = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t firstChar = line.find_first_not_of(" \t");
        if (firstChar == std::string_view::npos) continue;
        const bool comment = line[firstChar] == '*' || line[firstChar] == '"';
        // Comments in another encoding are skipped, a sensitivity line among them; data in one is
        // refused.
        if (!isValidUtf8(line)) {
            if (comment) continue;
            return lineError(lineNumber, "bytes that are not UTF-8 text");
        }
        const std::string_view words = lineText(line);
        // Must come before comments are dropped, because the sensitivity line may itself be one.
        // Only the first such line before any point counts; a later one is skipped if it is a
        // comment and otherwise fails as a point.
        if (lastPointLine == 0 && calibration.sensitivityLine.empty() && isSensitivityLine(words)) {
            const std::optional<double> db = firstNumber(words);
            if (!db) return lineError(lineNumber, "a sensitivity line without a number");
            calibration.sensitivityLine = oneLineText(words);
            calibration.sensitivityDb = db;
            continue;
        }
        if (comment) continue;
        double v[3];
        if (Status point = data_lines::readPointLine(line, lineNumber, kCalibrationWords, values, v); !point.ok())
            return point;
        // Comparing with the previous point is enough to keep the count, two or three, the same
        // over the whole curve.
        if (lastPointLine > 0 && values.size() != valuesPerPoint) {
            return lineError(lineNumber, std::to_string(values.size()) + " values where line " +
                                             std::to_string(lastPointLine) + " has " + std::to_string(valuesPerPoint) +
                                             ": either every point has degrees or none has");
        }
        // Equal frequencies fail too, so the curve is strictly rising.
        if (!calibration.curve.empty() && !(v[0] > calibration.curve.back().hz)) {
            return lineError(lineNumber, "the frequency " + std::string(values[0]) + " Hz does not rise above line " +
                                             std::to_string(lastPointLine) + "'s " +
                                             generalText(calibration.curve.back().hz) + " Hz");
        }
        if (calibration.curve.size() == kCalibrationMaxPoints)
            return lineError(lineNumber, "more than " + std::to_string(kCalibrationMaxPoints) + " points");
        valuesPerPoint = values.size();
        lastPointLine = lineNumber;
        // Without degrees v[2] is 0, set by readPointLine; calibration.phase tells that apart from
        // a measured 0.
        calibration.curve.push_back({v[0], v[1], v[2]});
    }
    if (calibration.curve.empty())
        return Status::failure(lineNumber == 0 ? "the file is empty" : "no points, only comments and blank lines");
    calibration.phase = valuesPerPoint == 3;
    return calibration;
}

Result<ChainCalibration> readCalibrationFile(const std::string& path) {
    const Result<std::string> read = data_lines::readWholeFile(path, "a calibration file");
    if (!read.ok()) return read.status();
    const std::string& text = *read;
Result<ChainCalibration> calibration = parseCalibration(text);
    if (!calibration.ok()) return Status::failure(path + ": " + calibration.message());
    const std::size_t slash = path.rfind('/');
    // A path without a slash is the name as it stands.
    calibration->name = oneLineText(slash == std::string::npos ? path : path.substr(slash + 1));
    return calibration;
}

}  // namespace scopelab
