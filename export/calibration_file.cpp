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

using data_lines::controlByte;
using data_lines::lineError;
using data_lines::parseNumber;
using data_lines::splitValues;

// Larger files are no calibration files (100000 points take about 4 MB).
constexpr std::streamoff kMaxFileBytes = 32 << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a line after its comment mark and blanks.
std::string_view lineText(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '*' || line[i] == '"')) ++i;
    std::string_view text = line.substr(i);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

bool isSensitivityLine(std::string_view text) {
    if (text.size() < 4) return false;
    std::string head(text.substr(0, 4));
    std::transform(head.begin(), head.end(), head.begin(), [](char c) { return static_cast<char>(c | 0x20); });
    return head == "sens";
}

// The first number in a sensitivity line ("Sens Factor =-1.378dB" holds -1.378).
std::optional<double> firstNumber(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool sign = (text[i] == '-' || text[i] == '+') && i + 1 < text.size();
        const std::size_t digits = sign ? i + 1 : i;
        if (!(isDigit(text[digits]) || (text[digits] == '.' && digits + 1 < text.size() && isDigit(text[digits + 1]))))
            continue;
        std::size_t end = digits;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.')) ++end;
        double value = 0;
        if (readWholeNumber(text.substr(i, end - i), value, /*plusSign=*/true) == WholeNumber::kFinite) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<ChainCalibration> parseCalibration(std::string_view text) {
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
        if (!isValidUtf8(line)) {
            if (comment) continue;
            return lineError(lineNumber, "bytes that are not UTF-8 text");
        }
        const std::string_view words = lineText(line);
        if (lastPointLine == 0 && calibration.sensitivityLine.empty() && isSensitivityLine(words)) {
            const std::optional<double> db = firstNumber(words);
            if (!db) return lineError(lineNumber, "a sensitivity line without a number");
            calibration.sensitivityLine = oneLineText(words);
            calibration.sensitivityDb = db;
            continue;
        }
        if (comment) continue;
        if (const auto control = controlByte(line)) return lineError(lineNumber, *control + " in a point's line");
        if (Status split = splitValues(line, values); !split.ok()) return lineError(lineNumber, split.message());
        if (values.size() < 2) return lineError(lineNumber, "a frequency without dB");
        if (values.size() > 3) return lineError(lineNumber, "more than three values (Hz, dB, degrees)");
        double v[3] = {0, 0, 0};
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Result<double> number = parseNumber(values[i]);
            if (!number.ok()) return lineError(lineNumber, number.message());
            v[i] = *number;
        }
        if (!(v[0] > 0)) return lineError(lineNumber, "the frequency " + std::string(values[0]) + " is not above 0 Hz");
        if (lastPointLine > 0 && values.size() != valuesPerPoint) {
            return lineError(lineNumber, std::to_string(values.size()) + " values where line " +
                                             std::to_string(lastPointLine) + " has " + std::to_string(valuesPerPoint) +
                                             ": either every point has degrees or none has");
        }
        if (!calibration.curve.empty() && !(v[0] > calibration.curve.back().hz)) {
            return lineError(lineNumber, "the frequency " + std::string(values[0]) + " Hz does not rise above line " +
                                             std::to_string(lastPointLine) + "'s " +
                                             generalText(calibration.curve.back().hz) + " Hz");
        }
        if (calibration.curve.size() == kCalibrationMaxPoints)
            return lineError(lineNumber, "more than " + std::to_string(kCalibrationMaxPoints) + " points");
        valuesPerPoint = values.size();
        lastPointLine = lineNumber;
        calibration.curve.push_back({v[0], v[1], v[2]});
    }
    if (calibration.curve.empty())
        return Status::failure(lineNumber == 0 ? "the file is empty" : "no points, only comments and blank lines");
    calibration.phase = valuesPerPoint == 3;
    return calibration;
}

Result<ChainCalibration> readCalibrationFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Status::failure(path + (S_ISDIR(st.st_mode) ? ": it is a folder" : ": not a regular file"));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Status::failure(path + ": cannot be opened" +
                               (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileBytes) return Status::failure(path + ": larger than 32 MB, not a calibration file");
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), size)) return Status::failure(path + ": cannot be read");
    Result<ChainCalibration> calibration = parseCalibration(text);
    if (!calibration.ok()) return Status::failure(path + ": " + calibration.message());
    const std::size_t slash = path.rfind('/');
    calibration->name = oneLineText(slash == std::string::npos ? path : path.substr(slash + 1));
    return calibration;
}

}  // namespace scopelab
