#include "script/keywords.h"

#include <algorithm>

namespace scopelab {
namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<KeywordSpan> keywordSpans(std::string_view line) {
    // An assignment line has an "=" after at least one character; its body
    // follows that "=". The compiler does not search the destination.
    const std::size_t eq = line.find('=');
    const std::size_t bodyStart = eq != std::string_view::npos && eq > 0 ? eq + 1 : 0;
    std::vector<KeywordSpan> spans;
    for (const Keyword& k : kKeywords) {
        for (std::size_t at = line.find(k.name, bodyStart); at != std::string_view::npos;
             at = line.find(k.name, at + 1)) {
            const std::size_t end = at + k.name.size();
            const bool embedded = (at > 0 && isNameCharacter(line[at - 1])) ||
                                  (end < line.size() && isNameCharacter(line[end]));
            spans.push_back({at, k.name.size(), embedded});
        }
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const KeywordSpan& a, const KeywordSpan& b) { return a.start < b.start; });
    return spans;
}

}  // namespace scopelab
