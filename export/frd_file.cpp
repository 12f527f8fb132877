/*
 * Writes a response curve as FRD text and reads such text back. parseFrd collects the points with
 * their line numbers, refuses the program's own waveform CSV, sorts by frequency and rejects
 * repeats. parseFrdRecord goes over the same text separately for the comments that parseFrd skips.
 * readFrdFile runs both on one reading of the file, the record only after the curve has parsed.
 */
#include "export/frd_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/number_text.h"
#include "export/data_lines.h"
#include "script/script_file.h"

namespace scopelab {
namespace {

using data_lines::lineError;

constexpr data_lines::PointWords kFrdWords{"a data line", "a frequency without a magnitude",
                                           "more than three values (frequency, magnitude, phase)"};

// The line number travels with the row because sorting loses the file's order and the message
// about a repeated frequency names both lines.
struct NumberedRow {
    ResponseRow row;
    std::size_t line;
};

// The response CSV of the waveform export: " , " between the values and the
// nominal frequencies 10, 11.928398, ...; its frequencies are not the
// measured ones, and its columns are phase in turns and magnitude in decades.
bool looksLikeResponseCsv(const std::vector<NumberedRow>& rows, bool everyLineCsv) {
    // The export's first frequency is written as exactly 10, so plain equality will do. The second
    // is 10 * 1.1928398 = 11.928398, compared with a small tolerance; a file of one row is judged
    // by the first alone.
    if (!everyLineCsv || rows.empty() || rows.front().row.hz != 10.0) return false;
    return rows.size() < 2 || std::fabs(rows[1].row.hz - 11.928398) < 1e-5;
}

}  // namespace

std::string frdText(const ResponseCurve& curve, const std::vector<std::string>& comments) {
    std::string text;
    // A comment must not contain a line feed: what follows it would start a line without the mark
    // and be read as data.
    for (const std::string& c : comments) text += "* " + c + "\n";
    // A value that rounds to zero is written as 0, whatever its sign.
    auto value = [](double v) {
        std::string t = fixed6(v);
        return t == "-0.000000" ? t.substr(1) : t;
    };
    for (const ResponseRow& r : curve) text += value(r.hz) + " " + value(r.db) + " " + value(r.degrees) + "\n";
    return text;
}

Result<ResponseCurve> parseFrd(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<NumberedRow> rows;
    std::vector<std::string_view> values;
    bool everyLineCsv = true;
    std::size_t lineNumber = 0;
    std::size_t previousValues = 0;  // of the last data line
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t firstChar = line.find_first_not_of(" \t");
        if (firstChar == std::string_view::npos) continue;
        const char lead = line[firstChar];
        // Comments go before the UTF-8 check, so one in another encoding doesn't make the file
        // unreadable.
        if (lead == '*' || lead == '#' || lead == ';') continue;
        if (!isValidUtf8(line)) return lineError(lineNumber, "bytes that are not UTF-8 text");
        double v[3];
        if (Status point = data_lines::readPointLine(line, lineNumber, kFrdWords, values, v); !point.ok()) return point;
        if (rows.size() == kFrdMaxPoints)
            return lineError(lineNumber, "more than " + std::to_string(kFrdMaxPoints) + " points");
        // A last line without its line feed that holds fewer values than the
        // line before is a file cut short inside it, not a point whose phase is 0.
        if (nl == std::string_view::npos && values.size() < previousValues) {
            return lineError(lineNumber, "the file ends inside this line (it holds " + std::to_string(values.size()) +
                                             " values, the line before " + std::to_string(previousValues) +
                                             "): it was cut short");
        }
        // Lines of two and three values may be mixed; the count serves only to judge a last line
        // without its line feed. After "100 -3 45", an unfinished "200 -3" is refused.
        previousValues = values.size();
        // One line without " , " settles it for the whole file, as the export puts it between all
        // values.
        everyLineCsv = everyLineCsv && line.find(" , ") != std::string_view::npos;
        rows.push_back({{v[0], v[1], v[2]}, lineNumber});
    }
    if (rows.empty())
        return Status::failure(lineNumber == 0 ? "the file is empty" : "no points, only comments and blank lines");
    if (looksLikeResponseCsv(rows, everyLineCsv)) {
        // Read as FRD, the export's phase column would pass for magnitude without any error.
        return lineError(rows.front().line,
                         "this is the response CSV of the waveform export (nominal frequencies, phase and "
                         "magnitude in turns and decades), not FRD text");
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NumberedRow& a, const NumberedRow& b) { return a.row.hz < b.row.hz; });
    // After the sort equal frequencies are neighbours, so one pass over adjacent pairs finds every
    // repeat.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].row.hz == rows[i - 1].row.hz) {
            // The fault is reported at the later of the two lines in the file, whichever way the
            // pair stands after sorting.
            const auto [early, late] = std::minmax(rows[i].line, rows[i - 1].line);
            return lineError(late, "the frequency " + fixed6(rows[i].row.hz) + " Hz again (also on line " +
                                       std::to_string(early) + ")");
        }
    }
    ResponseCurve read;
    read.reserve(rows.size());
    for (const NumberedRow& r : rows) read.push_back(r.row);
    return read;
}

namespace {

// The digits at the start of `text` as a number no larger than `most`; false
// when there are none or more.
bool leadingCount(std::string_view text, int64_t most, int64_t& value) {
    std::size_t i = 0;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const int64_t digit = text[i] - '0';
        // Tests before multiplying, so the value can't overflow or pass `most`. With most =
        // 100000000 and value = 10000000, a digit 0 is accepted, since 100000000 / 10 is not
        // exceeded, while a digit 1 is refused, since 99999999 / 10 gives 9999999.
        if (value > (most - digit) / 10) return false;
        value = value * 10 + digit;
        ++i;
    }
    return i > 0;
}

}  // namespace

// The prefixes and endings must match the written comments to the letter; rewording those means
// changing this too. A line that doesn't fit leaves its field alone, and where several fit the
// last one counts.
FrdRecord parseFrdRecord(std::string_view text) {
    constexpr std::string_view kRate = "* rate ";
    constexpr std::string_view kLatency = "* path latency known to the program: ";
    FrdRecord record;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        int64_t value = 0;
        if (line.substr(0, kRate.size()) == kRate) {
            const std::string_view rest = line.substr(kRate.size());
            // The limit of 100000000 keeps the cast within int32_t.
            if (leadingCount(rest, 100000000, value) && rest.find(" Hz") != std::string_view::npos)
                record.rate = static_cast<int32_t>(value);
        } else if (line.substr(0, kLatency.size()) == kLatency) {
            const std::string_view rest = line.substr(kLatency.size());
            if (!leadingCount(rest, int64_t{1} << 40, value)) continue;
            // The phrase has 14 characters and must end the line. Its comma tells it from ", not
            // in the phase", whose last 14 characters begin with 't'.
            if (rest.size() >= 14 && rest.substr(rest.size() - 14) == ", in the phase") {
                record.latencyInPhase = value;
            } else if (rest.find(", not in the phase") != std::string_view::npos) {
                record.latencyInPhase = 0;
            }
        }
    }
    return record;
}

Result<ResponseCurve> readFrdFile(const std::string& path, FrdRecord* record) {
    const Result<std::string> read = data_lines::readWholeFile(path, "an FRD file");
    if (!read.ok()) return read.status();
    const std::string& text = *read;
Result<ResponseCurve> curve = parseFrd(text);
    if (!curve.ok()) return Status::failure(path + ": " + curve.message());
    // On failure the caller's record is left untouched.
    if (record) *record = parseFrdRecord(text);
    return curve;
}

}  // namespace scopelab
