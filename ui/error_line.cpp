/*
 * Works back from a compile message to a script line by trying three shapes in turn: a "line N:"
 * prefix, the buffer limit text, then a keyword's range message. The last two carry no line
 * number, so the script is scanned again for the first line that breaks the rule.
 */
#include "ui/error_line.h"

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

#include "views/view_controls.h"

namespace scopelab {
namespace {

std::vector<std::string> linesOf(const std::string& script) {
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text between the first "," and the next ")" (or the end).
std::string secondArgument(const std::string& line) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) return {};
    const auto close = line.find(')', comma);
    return line.substr(comma + 1, close == std::string::npos ? std::string::npos : close - comma - 1);
}

// N of a message "line N: ...", or 0.
int numberedLine(const std::string& message) {
    if (message.rfind("line ", 0) != 0) return 0;
    int n = 0;
    std::size_t i = 5;
    for (; i < message.size() && i < 15 && message[i] >= '0' && message[i] <= '9'; ++i) n = n * 10 + (message[i] - '0');
    return i > 5 && i < message.size() && message[i] == ':' ? n : 0;
}

}  // namespace

int errorLine(const std::string& script, const std::string& message) {
    const std::vector<std::string> lines = linesOf(script);
    if (const int n = numberedLine(message); n > 0) return n <= static_cast<int>(lines.size()) ? n - 1 : -1;
    if (message == "Over 10 buffers limit") {
        // Names 0..4 are fixed; "dummy" takes none.
        std::set<std::string> names = {"Lch", "Rch", "ch1", "ch2", "spa"};
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto eq = lines[i].find('=');
            if (eq == std::string::npos || eq == 0) continue;
            const std::string name = lines[i].substr(0, eq);
            if (name.find("dummy") != std::string::npos) continue;
            names.insert(name);
            // The set ignores repeated names. Five are there from the start, so the sixth new one
            // makes eleven and its line is returned.
            if (names.size() > 10) return static_cast<int>(i);
        }
        return -1;
    }
    const auto space = message.find(' ');
    if (space == std::string::npos || message.find("should be") == std::string::npos) return -1;
    const std::string keyword = message.substr(0, space);
    const bool signedRange = keyword == "volume";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(keyword) == std::string::npos) continue;
        float v = leadingNumber(secondArgument(lines[i]));
        // For "volume" -2 becomes 2 and passes; for another keyword -2 is out of range.
        if (signedRange) v = std::fabs(v);
        // Written as a negation so that NaN also counts as out of range.
        if (!(v >= 1.0f && v <= 3.0f)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace scopelab
