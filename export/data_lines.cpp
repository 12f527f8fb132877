#include "export/data_lines.h"

#include <algorithm>
#include <cstdio>

#include "base/number_text.h"

namespace scopelab::data_lines {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

Status lineError(std::size_t line, const std::string& reason) {
    return Status::failure("line " + std::to_string(line) + ": " + reason);
}

Status splitValues(std::string_view line, std::vector<std::string_view>& values) {
    values.clear();
    std::size_t i = 0;
    bool first = true;
    while (i < line.size()) {
        int commas = 0;
        while (i < line.size() && isSeparator(line[i])) commas += line[i++] == ',';
        if (commas > 1 || (commas == 1 && (first || i == line.size()))) {
            return Status::failure("an empty value between separators");
        }
        first = false;
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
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

std::optional<std::string> controlByte(std::string_view line) {
    const auto control = std::find_if(line.begin(), line.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
    if (control == line.end()) return std::nullopt;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
    return std::string("a control byte ") + code + " (" + (*control == '\0' ? "a NUL" : "not text") + ")";
}

}  // namespace scopelab::data_lines
