#pragma once
// The pieces every reader of "Hz dB [degrees]" text shares: a data line split
// into its values, a value read as a finite number, a control byte named, and
// the "line N: reason" form of their failures.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace scopelab::data_lines {

// "line N: reason".
Status lineError(std::size_t line, const std::string& reason);

// The values of a line, separated by blanks, tabs or one comma; fails for an
// empty value between two commas or a comma at either end.
Status splitValues(std::string_view line, std::vector<std::string_view>& values);

// A value read as a whole finite number (a leading plus sign allowed).
Result<double> parseNumber(std::string_view text);

// "a control byte 0x00 (a NUL)" for the first byte below a space but a tab,
// which would also cut a message that quotes the line; none for a clean line.
std::optional<std::string> controlByte(std::string_view line);

// What a reader calls its point lines and their faults.
struct PointWords {
    const char* line;      // "a data line"
    const char* noSecond;  // "a frequency without a magnitude"
    const char* tooMany;   // "more than three values (frequency, magnitude, phase)"
};

// Reads a point's line, numbered `lineNumber`: two or three finite numbers
// into v (in `values` their text), the first above 0 Hz; fails with
// "line N: reason" in the reader's words.
Status readPointLine(std::string_view line, std::size_t lineNumber, const PointWords& words,
                     std::vector<std::string_view>& values, double (&v)[3]);

// The whole of a regular file of at most 32 MB, as bytes; a folder, a device
// or a larger file is refused, the larger one as "not `what`".
Result<std::string> readWholeFile(const std::string& path, const std::string& what);

}  // namespace scopelab::data_lines
