// The keyword table against everything else that lists the keywords: the
// engine's operators, the fuzz dictionary and the language page; and the
// spans the editor highlights.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/operator_dispatch.h"
#include "script/keywords.h"

namespace scopelab {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(KeywordTable, EveryCommandKeywordHasAnOperatorAndEveryOperatorAKeyword) {
    std::set<int32_t> fromKeywords, fromEngine;
    for (const Keyword& k : kKeywords) {
        if (k.row == RowKind::kMeasurementDirective) {
            EXPECT_EQ(k.opcode, 0) << k.name;
            continue;
        }
        EXPECT_TRUE(fromKeywords.insert(k.opcode).second) << "opcode " << k.opcode << " twice";
        EXPECT_NE(operatorFor(k.opcode), nullptr) << k.name << " has no operator";
    }
    for (const OperatorEntry& e : operatorEntries()) {
        EXPECT_TRUE(fromEngine.insert(e.opcode).second) << "operator " << e.opcode << " twice";
        EXPECT_EQ(operatorFor(e.opcode), e.run);
    }
    EXPECT_EQ(fromKeywords, fromEngine);
    for (int32_t outside : {-1, 0, kOpcodeCount + 1, 999}) EXPECT_EQ(operatorFor(outside), nullptr) << outside;
}

TEST(KeywordTable, FuzzDictionaryHoldsEveryKeywordAndNoOtherWord) {
    const std::string dict = slurp(SCOPELAB_SOURCE_DIR "/fuzz/script.dict");
    ASSERT_FALSE(dict.empty());
    std::set<std::string> words;
    const std::regex entry("^\"([A-Za-z][A-Za-z0-9_]*)\"$");
    std::istringstream lines(dict);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, entry)) words.insert(m[1]);
    std::set<std::string> expected = {"dummy"};
    BufferNameTable fixed;
    fixed.setFixedNames();
    for (int32_t i = 0; i < kFirstUserBuffer; ++i) expected.insert(fixed.bufd0[i]);
    for (const Keyword& k : kKeywords) expected.insert(std::string(k.name));
    EXPECT_EQ(words, expected);
}

TEST(KeywordTable, LanguagePageListsEveryKeywordWithItsNumber) {
    const std::string page = slurp(SCOPELAB_SOURCE_DIR "/docs/script-language.md");
    const std::size_t from = page.find("\n## Keywords\n");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = page.find("\n## ", from + 1);
    const std::string section = page.substr(from, to - from);
    // Rows such as "| `iir1`, `iir2` | 6, 7 | ..." and "| `fresp` | — | ...".
    std::map<std::string, int32_t> listed;
    const std::regex row("^\\| ((?:`[a-z0-9]+`(?:, )?)+) \\| ([0-9, ]+|—) \\|");
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::vector<std::string> names, numbers;
        const std::string nameText = m[1], numberText = m[2];
        const std::regex name("`([a-z0-9]+)`"), number("[0-9]+");
        for (auto it = std::sregex_iterator(nameText.begin(), nameText.end(), name); it != std::sregex_iterator(); ++it)
            names.push_back((*it)[1]);
        for (auto it = std::sregex_iterator(numberText.begin(), numberText.end(), number);
             it != std::sregex_iterator(); ++it)
            numbers.push_back(it->str());
        ASSERT_TRUE(numbers.empty() || numbers.size() == names.size()) << line;
        for (std::size_t i = 0; i < names.size(); ++i) listed[names[i]] = numbers.empty() ? 0 : std::stoi(numbers[i]);
    }
    std::map<std::string, int32_t> expected;
    for (const Keyword& k : kKeywords) expected[std::string(k.name)] = k.opcode;
    EXPECT_EQ(listed, expected);
}

TEST(KeywordTable, LanguagePageSaysHowManyBuffersEachKeywordReads) {
    const std::string page = slurp(SCOPELAB_SOURCE_DIR "/docs/script-language.md");
    const std::size_t from = page.find("\nOperands: ");
    ASSERT_NE(from, std::string::npos);
    const std::string paragraph = page.substr(from, page.find("\n\n", from + 1) - from);
    // "... read one buffer ...; ... read two buffers; ... read two numbers and no buffer."
    std::map<std::string, int> listed;
    const int buffersPerClause[] = {1, 2, 0};
    std::size_t clauseStart = 0;
    for (int clause = 0; clause < 3; ++clause) {
        const std::size_t end = clause < 2 ? paragraph.find(';', clauseStart) : paragraph.size();
        ASSERT_NE(end, std::string::npos);
        const std::string text = paragraph.substr(clauseStart, end - clauseStart);
        const std::regex name("`([a-z0-9]+)`");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
            listed[(*it)[1]] = buffersPerClause[clause];
        clauseStart = end + 1;
    }
    std::map<std::string, int> expected;
    for (const Keyword& k : kKeywords) {
        if (k.row == RowKind::kMeasurementDirective) continue;
        expected[std::string(k.name)] = (k.first == ArgumentKind::kBuffer) + (k.second == ArgumentKind::kBuffer);
    }
    EXPECT_EQ(listed, expected);
}

struct SpanCase {
    const char* line;
    std::vector<KeywordSpan> spans;
};

TEST(KeywordSpans, MarkWhatTheCompilerReadsAndWhereItIsInsideAName) {
    const SpanCase cases[] = {
        {"y=gain(Lch,1)", {{2, 4, false}}},
        {"gain=add(a,b)", {{5, 3, false}}},        // the destination is not searched
        {"y=sine(1,1)", {{2, 3, true}}},           // read as "sin"
        {"y=cosine(1,1)", {{2, 3, true}, {4, 3, true}}},
        {"fresp(0.160,0)", {{0, 5, false}}},       // a directive: the whole line
        {"=gain(x,1)", {{1, 4, false}}},           // no destination before "="
        {"x=gain(wave,1)", {{2, 4, false}, {8, 3, true}}},
        {"x=gain(x,1) gain", {{2, 4, false}, {12, 4, false}}},
        {"x=iir12(y,5)", {{2, 4, true}}},
        {"remark", {}},
    };
    for (const SpanCase& c : cases) EXPECT_EQ(keywordSpans(c.line), c.spans) << c.line;
}

}  // namespace
}  // namespace scopelab
