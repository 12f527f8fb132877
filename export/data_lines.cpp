/*
 * Shared steps for reading text files of numbers: readWholeFile brings in the bytes, and
 * readPointLine takes one line through controlByte, splitValues and parseNumber, stopping at the
 * first fault and putting the line number before it. The values handed out are views into the
 * caller's line, so that text must outlive them.
 */
#include "export/data_lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/number_text.h"

namespace scopelab::data_lines {
namespace {

// Larger files are no data files (100000 points take about 4 MB).
constexpr std::streamoff kMaxFileBytes = 32 << 20;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

Status lineError(std::size_t line, const std::string& reason) {
    return Status::failure("line " + std::to_string(line) + ": " + reason);
}

// Alternates between a run of separators and a run of other characters. "20, -1.5 90" gives three
// values; "20,,90" fails on two commas in one run, and "20," on a comma with nothing after it.
// After a failure `values` holds what came before the fault.
Status splitValues(std::string_view line, std::vector<std::string_view>& values) {
    values.clear();
    std::size_t i = 0;
    bool first = true;
    while (i < line.size()) {
        // Only commas are counted, so " , " is one separator just as "," is.
        int commas = 0;
        while (i < line.size() && isSeparator(line[i])) commas += line[i++] == ',';
        if (commas > 1 || (commas == 1 && (first || i == line.size()))) {
            return Status::failure("an empty value between separators");
        }
        first = false;
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
        // Blanks at the end of a line leave an empty run here, which is no value.
        if (i > start) values.push_back(line.substr(start, i - start));
    }
    return {};
}

Result<double> parseNumber(std::string_view text) {
    double value = 0;
    switch (readWholeNumber(text, value, /*plusSign=*/true)) {
        case WholeNumber::kFinite: return value;
        case WholeNumber::kNotFinite: return Status::failure("\"" + std::string(text) + "\" is not a finite number");
        case WholeNumber::kNotANumber: break;
    }
    return Status::failure("\"" + std::string(text) + "\" is not a number");
}

// The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there and
// pass for control bytes.
std::optional<std::string> controlByte(std::string_view line) {
    const auto control = std::find_if(line.begin(), line.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
    if (control == line.end()) return std::nullopt;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
    return std::string("a control byte ") + code + " (" + (*control == '\0' ? "a NUL" : "not text") + ")";
}

Status readPointLine(std::string_view line, std::size_t lineNumber, const PointWords& words,
                     std::vector<std::string_view>& values, double (&v)[3]) {
    // Checked first because the later messages quote the line's text, which a NUL would cut short.
    if (const auto control = controlByte(line)) return lineError(lineNumber, *control + " in " + words.line);
    if (Status split = splitValues(line, values); !split.ok()) return lineError(lineNumber, split.message());
    if (values.size() < 2) return lineError(lineNumber, words.noSecond);
    if (values.size() > 3) return lineError(lineNumber, words.tooMany);
    // A line of two values leaves v[2] at 0; callers tell the cases apart by values.size().
    v[0] = v[1] = v[2] = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Result<double> number = parseNumber(values[i]);
        if (!number.ok()) return lineError(lineNumber, number.message());
        v[i] = *number;
    }
    if (!(v[0] > 0)) return lineError(lineNumber, "the frequency " + std::string(values[0]) + " is not above 0 Hz");
    return {};
}

Result<std::string> readWholeFile(const std::string& path, const std::string& what) {
    struct stat st {};
    // When stat itself fails, the open below is left to report the reason.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Status::failure(path + (S_ISDIR(st.st_mode) ? ": it is a folder" : ": not a regular file"));
    // Cleared so that the message can't carry the error of an earlier call, such as the stat
    // above.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Status::failure(path + ": cannot be opened" +
                               (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The size is checked before the string is allocated.
    if (size < 0 || size > kMaxFileBytes) return Status::failure(path + ": larger than 32 MB, not " + what);
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A read that yields fewer bytes than the size found above fails, so a half-read text is never
    // returned.
    if (!in.read(text.data(), size)) return Status::failure(path + ": cannot be read");
    return text;
}

}  // namespace scopelab::data_lines
