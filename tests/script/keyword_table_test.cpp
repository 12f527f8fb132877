// The keyword table against everything else that lists the keywords: the
// engine's operators, the fuzz dictionary and the language page; and the
// spans the editor highlights.

#include <gtest/gtest.h>

#include <filesystem>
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

// A file that cannot be opened comes back as an empty string without an error, so the tests below
// first assert that the text, or a heading in it, was found.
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
    // Only a line that is wholly one quoted word starting with a letter counts; comments, numbers
    // and punctuation are passed over.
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
    // The search starts one past the section's own heading. If no heading follows, to is npos and
    // the huge count npos - from lets substr run to the end of the page.
    const std::size_t to = page.find("\n## ", from + 1);
    const std::string section = page.substr(from, to - from);
    // Rows such as "| `iir1`, `iir2` | 6, 7 | ..." and "| `fresp` | — | ...".
    std::map<std::string, int32_t> listed;
    // The dash takes several bytes in UTF-8, so it is an alternative of its own; within the
    // brackets each byte would count as a separate character.
    const std::regex row("^\\| ((?:`[a-z0-9]+`(?:, )?)+) \\| ([0-9, ]+|—) \\|");
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::vector<std::string> names, numbers;
        // The regex iterators below point into these strings, so they must be named copies that
        // outlive the loops.
        const std::string nameText = m[1], numberText = m[2];
        const std::regex name("`([a-z0-9]+)`"), number("[0-9]+");
        for (auto it = std::sregex_iterator(nameText.begin(), nameText.end(), name); it != std::sregex_iterator(); ++it)
            names.push_back((*it)[1]);
        for (auto it = std::sregex_iterator(numberText.begin(), numberText.end(), number);
             it != std::sregex_iterator(); ++it)
            numbers.push_back(it->str());
        // Names and numbers pair by position: iir1, iir2 with 6, 7 gives iir1 = 6 and iir2 = 7.
        // Unequal counts would index past the end of numbers. A row with a dash gives 0, the
        // opcode of a directive.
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
    // Clauses are known only by their order in the paragraph, the first two ending at a semicolon
    // and the third at the paragraph's end. Reordering them on the page needs the same change
    // here.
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
        // Each comparison adds 1 when true, so a buffer and a number give 1 + 0 = 1 and two
        // buffers give 2.
        expected[std::string(k.name)] = (k.first == ArgumentKind::kBuffer) + (k.second == ArgumentKind::kBuffer);
    }
    EXPECT_EQ(listed, expected);
}

// The keywords added to the language after its first sixteen opcodes and its
// directive (a new one joins this list). The compiler finds a keyword
// anywhere in a line's body, so a new one changes every script whose text
// holds it, inside a longer name too.
std::vector<std::string> addedKeywords() { return {"expsweep"}; }

// `text` with every use of `keyword` as a keyword ("keyword(" not inside a
// longer name) taken out.
std::string withoutUses(std::string text, const std::string& keyword) {
    const std::string use = keyword + "(";
    for (std::size_t at = text.find(use); at != std::string::npos; at = text.find(use, at)) {
        const bool embedded = at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        if (embedded) {
            at += use.size();
        } else {
            text.erase(at, keyword.size());
        }
    }
    return text;
}

// The fenced code blocks of a Markdown page.
std::string codeBlocks(const std::string& page) {
    std::string blocks;
    bool inside = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            inside = !inside;
        } else if (inside) {
            blocks += line + "\n";
        }
    }
    return blocks;
}

TEST(KeywordTable, AddedKeywordsChangeNoScriptTextAndNoCommonBufferName) {
    namespace fs = std::filesystem;
    const fs::path source = SCOPELAB_SOURCE_DIR;
    // Every text a script may come from: the examples, the pages' code
    // blocks and everything under tests/ (a superset of the tests' scripts).
    std::vector<std::pair<std::string, std::string>> texts;
    for (const fs::directory_entry& e : fs::directory_iterator(source / "examples"))
        texts.emplace_back(e.path().string(), slurp(e.path().string()));
    std::vector<fs::path> pages = {source / "README.md"};
    for (const fs::directory_entry& e : fs::directory_iterator(source / "docs"))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    for (const fs::path& page : pages) texts.emplace_back(page.string(), codeBlocks(slurp(page.string())));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(source / "tests")) {
        // This file names the keywords themselves; the recipes' trial patches
        // quote the keyword table's lines.
        if (e.is_regular_file() && e.path().filename() != "keyword_table_test.cpp" && e.path().extension() != ".patch")
            texts.emplace_back(e.path().string(), slurp(e.path().string()));
    }
    ASSERT_GT(texts.size(), 100u);
    const std::vector<std::string> commonNames = {
        "sweep",    "sweep1",  "Sweep",     "swp",      "esweep",    "logsweep",  "sinesweep", "timesweep",
        "upsweep",  "linesweep", "exp",     "expo",     "expsw",     "ir",        "impulse",   "response",
        "resp",     "sig",     "tone",      "out",      "in",        "input",     "output",    "left",
        "right",    "mic",     "ref",       "meas",     "capture",   "cap",       "ret",       "back",
        "L1",       "R1",      "Lo_I",      "Det_I",    "BB_I",      "mix",       "lp",        "hp",
        "eq",       "filtered", "signal",   "x",        "y",         "dut",       "loop",      "test"};
    const std::vector<std::string> added = addedKeywords();
    ASSERT_FALSE(added.empty());
    for (const std::string& keyword : added) {
        for (const auto& [name, text] : texts)
            EXPECT_EQ(withoutUses(text, keyword).find(keyword), std::string::npos) << name << " holds " << keyword;
        for (const std::string& buffer : commonNames)
            EXPECT_EQ(buffer.find(keyword), std::string::npos) << "the buffer name " << buffer << " holds " << keyword;
        // Nor may it hold an older keyword, which would act on its lines too.
        for (const Keyword& k : kKeywords) {
            if (k.name != keyword) {
                EXPECT_EQ(keyword.find(k.name), std::string::npos) << keyword << " holds " << k.name;
                EXPECT_EQ(std::string(k.name).find(keyword), std::string::npos) << k.name << " holds " << keyword;
            }
        }
    }
}

struct SpanCase {
    const char* line;
    std::vector<KeywordSpan> spans;
};

// A span is a start counted from 0, a length, and true when the keyword sits inside a longer name.
// In "y=cosine(1,1)" cos covers 2 to 4 and sin 4 to 6, so spans may overlap.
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
