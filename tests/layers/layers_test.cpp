// The product folders as one-way layers (docs/layers.txt): the tree's
// includes against the table, the checker on small planted trees, and
// docs/ARCHITECTURE.md's folder and layer tables against the tree and the
// table. Builds without the product, so it runs first and fast.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/layers/layer_check.h"

namespace scopelab::layers {
namespace {

namespace fs = std::filesystem;

// The root of the real tree, from a macro the build has to define. Tests that start from it read
// the sources on disk when they run, while the planted trees below live in temporary folders.
const fs::path kSourceDir = SCOPELAB_SOURCE_DIR;

// Read as binary, so line ends reach the caller unchanged. A file that cannot be opened gives an
// empty string, not a failure.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A table that does not parse fails the calling test through EXPECT, since ASSERT's bare return
// needs a void function. The caller then goes on with an empty table, so value() is not taken from
// a failed result.
LayerTable tableOf(const std::string& text) {
    Result<LayerTable> table = parseLayerTable(text);
    EXPECT_TRUE(table.ok()) << table.message();
    return table.ok() ? std::move(table).value() : LayerTable{};
}

// Comparing the formatted texts checks path, line, message and order in one step.
std::vector<std::string> texts(const std::vector<Violation>& found) {
    std::vector<std::string> out;
    for (const auto& v : found) out.push_back(v.text());
    return out;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\n";
    return out;
}

// A code folder without a rank fails this as well as a forbidden include, so a new top-level
// source folder needs an entry in docs/layers.txt.
TEST(Layers, EveryIncludeOfTheProductObeysTheTable) {
    const auto table = tableOf(readText(kSourceDir / "docs/layers.txt"));
    const auto found = texts(checkTree(kSourceDir, table));
    EXPECT_TRUE(found.empty()) << found.size() << " includes or folders against docs/layers.txt:\n" << lines(found);
}

// A small tree in a fresh temporary folder, removed at the end.
class Tree {
public:
    Tree() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string of
        // its own.
        std::string pattern = (fs::temp_directory_path() / "scopelab-layers-XXXXXX").string();
        // On failure mkdtemp returns null and root_ stays empty, which the destructor checks
        // before it removes anything.
        if (char* made = mkdtemp(pattern.data())) root_ = made;
    }
    ~Tree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    void write(const std::string& file, const std::string& text) const {
        fs::create_directories((root_ / file).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a check reads it. Writing a file again replaces its content.
        std::ofstream(root_ / file, std::ios::binary) << text;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Ranks 2 and 5 hold two folders each, so includes between equals can be tested. The one exception
// runs from tools to ui; the opposite direction stays forbidden.
const char* const kFixtureTable = R"(# a table like the product's
rank 1: base
rank 2: script filters
rank 3: engine
rank 4: app
rank 5: ui tools
allow tools ui: the tool's images
qt: ui tools
outside: tests
)";

// A tree that keeps the table, with includes the checker must let pass.
void writeLawfulTree(const Tree& tree) {
    // An include of the file's own folder passes.
    tree.write("base/number.h", "#pragma once\n#include <vector>\n#include \"base/log.h\"\n");
    tree.write("base/log.h", "#pragma once\n");
    // A name without a folder, such as tables_impl.h, passes too.
    tree.write("script/tables.h", "#include \"base/number.h\"\n#include \"tables_impl.h\"\n");
    tree.write("filters/iir.cpp", "#include \"base/number.h\"\n");
    // filters/iir.h is never written: an include is judged by its name, and its target need not
    // exist.
    tree.write("engine/cycle.h", "#include \"script/tables.h\"\n#include \"filters/iir.h\"\n");
    tree.write("engine/cycle.cpp",
               "#include \"engine/cycle.h\"\n"
               "// #include \"app/controller.h\"\n"
               "/* The window's\n"
               "#include <QWidget>\n"
               "   is not ours. */\n"
               "const char* s = \"/* not a comment\";\n"
               "#include \"base/log.h\"\n");
    // The relative path is taken from app/, so ../base/log.h counts as base/, which is below.
    tree.write("app/controller.h", "#include \"engine/cycle.h\"\n#include \"../base/log.h\"\n");
    tree.write("ui/window.cpp", "#include <QWidget>\n#include <QtCore/QString>\n#include \"app/controller.h\"\n");
    // tools and ui share rank 5, so ui/window.h passes through the table's exception alone.
    tree.write("tools/render.cpp", "#include <QImage>\n#include \"ui/window.h\"\n#include \"app/controller.h\"\n");
    // tests is listed as outside, so neither its Qt header nor its include of ui/ is held against
    // it.
    tree.write("tests/window_test.cpp", "#include <QTest>\n#include \"ui/window.h\"\n");
    tree.write("docs/notes.md", "#include \"ui/window.h\"\n");
    // Lawful only once build/CMakeCache.txt exists, which marks the folder as a build tree; the
    // callers write that file themselves.
    tree.write("build/CMakeFiles/id.cpp", "#include <QtCore/QObject>\n#include \"ui/window.h\"\n");
}

TEST(Layers, ReportsExactlyThePlantedUpwardAndQtIncludes) {
    Tree tree;
    writeLawfulTree(tree);
    tree.write("build/CMakeCache.txt", "");
    const auto table = tableOf(kFixtureTable);
    // ASSERT, because a complaint about the unplanted tree would mix with the planted ones below.
    ASSERT_EQ(texts(checkTree(tree.root(), table)), std::vector<std::string>{}) << "the lawful tree";

    tree.write("engine/cycle.cpp", readText(tree.root() / "engine/cycle.cpp") + "#include \"app/controller.h\"\n");
    tree.write("filters/fft.cpp", "#include \"base/log.h\"\n\n  #  include <QtCore/QString>  // for the name\n");
    EXPECT_EQ(texts(checkTree(tree.root(), table)),
              (std::vector<std::string>{
                  "engine/cycle.cpp:8: engine/ may not include app/ (app is above engine)",
                  "filters/fft.cpp:3: filters/ may not include the Qt header <QtCore/QString> (Qt only in tools/, ui/)",
              }));
}

// Each other rule, planted alone in the lawful tree: exactly its lines.
TEST(Layers, ReportsEachRuleOnItsOwn) {
    // Each case needs at least one file, as the first one labels a failure. In the last case the
    // unranked folder is reported once for itself, without a line number, and once where engine/
    // includes it.
    const struct {
        std::vector<std::pair<const char*, const char*>> files;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"script/tables.cpp", "#include \"filters/iir.h\"\n"}},
         {"script/tables.cpp:1: script/ may not include filters/ (same rank as script, no exception)"}},
        {{{"ui/window.h", "\n#include \"tools/render.h\"\n"}},
         {"ui/window.h:2: ui/ may not include tools/ (same rank as ui, no exception)"}},
        {{{"app/controller.cpp", "#include \"tests/window_test.h\"\n"}},
         {"app/controller.cpp:1: app/ may not include tests/ (tests is not product code)"}},
        {{{"base/deep/inner.h", "#include \"../../engine/cycle.h\"\n"}},
         {"base/deep/inner.h:1: base/ may not include engine/ (engine is above base)"}},
        {{{"engine/view.cpp", "#include <QPainter>\n"}},
         {"engine/view.cpp:1: engine/ may not include the Qt header <QPainter> (Qt only in tools/, ui/)"}},
        {{{"plugins/extra.cpp", "#include \"base/log.h\"\n"}, {"engine/plugin.cpp", "#include \"plugins/extra.h\"\n"}},
         {"engine/plugin.cpp:1: engine/ may not include plugins/ (plugins has no rank)",
          "plugins/: folder has no rank in the layer table (give it one in docs/layers.txt)"}},
    };
    const auto table = tableOf(kFixtureTable);
    for (const auto& c : cases) {
        // A fresh tree for each case keeps one plant from showing up in the next.
        Tree tree;
        writeLawfulTree(tree);
        tree.write("build/CMakeCache.txt", "");
        for (const auto& [file, text] : c.files) tree.write(file, text);
        EXPECT_EQ(texts(checkTree(tree.root(), table)), c.expected) << c.files[0].first;
    }
}

TEST(Layers, IncludesInCommentsAndLiteralsDoNotCount) {
    // Expected pairs are line and name. A directive may follow a closed block comment on its line,
    // but not other code. The quote in '"', the separators in 1'000'000 and a raw string must not
    // upset the scan of what follows.
    const struct {
        const char* source;
        std::vector<std::pair<int, std::string>> expected;
    } cases[] = {
        {"#include \"a/b.h\"\n#include <c>\n", {{1, "a/b.h"}, {2, "c"}}},
        {"  #  include\t<d>\n#include_next <e>\n", {{1, "d"}, {2, "e"}}},
        {"// #include \"a/b.h\"\n  //#include <c>\n", {}},
        {"/*\n#include <QWidget>\n*/ #include \"x/y.h\"\n", {{3, "x/y.h"}}},
        {"/* one */ /* two\n */\n#include <z>\n", {{3, "z"}}},
        {"#include <z> /* a comment\n#include <not_this>\n*/\n#include <w>\n", {{1, "z"}, {4, "w"}}},
        {"auto s = \"/*\";\n#include <after_string>\n", {{2, "after_string"}}},
        {"char q = '\"';\n#include <after_char>\n", {{2, "after_char"}}},
        {"int n = 1'000'000;\n#include <after_number>\n", {{2, "after_number"}}},
        {"auto r = R\"x(\n#include <QPainter>\n)x\";\n#include <after_raw>\n", {{4, "after_raw"}}},
        {"int x; #include <mid_line>\n#define INC \"#include <q>\"\n", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::string>> got;
        for (const auto& include : includeLines(c.source)) got.push_back({include.line, include.name});
        EXPECT_EQ(got, c.expected) << c.source;
    }
}

TEST(Layers, AMalformedTableIsRefusedWithItsLine) {
    // The whole message is compared, so rewording an error in the parser means changing it here.
    const std::pair<const char*, const char*> cases[] = {
        {"rank 1: base\nrank 2: base\n", "line 2: folder base/ is named twice (ranks)"},
        {"rank 1: base\noutside: base\n", "line 2: folder base/ is named twice (outside)"},
        {"rank one: base\n", "line 1: rank \"one\" is not a positive whole number"},
        {"rank 1: base\nrank 2: ui\nallow ui base:\n", "line 3: allow ui base gives no reason"},
        {"rank 1: base\nallow ui base: why\n", "line 2: allow names a folder without a rank"},
        {"rank 1: base\nqt: ui\n", "line 2: qt names ui/, which has no rank"},
        {"base engine\n", "line 1: expected \"rank N:\", \"allow A B:\", \"qt:\" or \"outside:\""},
    };
    for (const auto& [text, expected] : cases) {
        const Result<LayerTable> table = parseLayerTable(text);
        EXPECT_FALSE(table.ok()) << text;
        EXPECT_EQ(table.message(), expected) << text;
    }
}

// The backquoted folder names ("`engine/`") of one markdown table cell.
std::set<std::string> foldersIn(const std::string& cell) {
    // The slash must stand right before the closing backquote: `engine/` gives engine, while
    // `engine` and `base/status.h` give nothing.
    static const std::regex folder("`([A-Za-z0-9_.-]+)/`");
    std::set<std::string> out;
    for (std::sregex_iterator it(cell.begin(), cell.end(), folder), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

// The lines of a "## title" section of a markdown text.
std::vector<std::string> section(const std::string& markdown, const std::string& title) {
    std::istringstream in(markdown);
    std::vector<std::string> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Any "## " heading opens or closes the section and is not itself returned; a "### "
        // heading does not match and stays inside as an ordinary line.
        if (line.starts_with("## ")) inside = line == "## " + title;
        else if (inside) out.push_back(line);
    }
    return out;
}

// The cells of a markdown table row ("| a | b |"), or nothing for other lines.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    if (!line.starts_with("|")) return out;
    // Dropping the leading bar makes the first cell index 0. "| a | b |" gives " a " and " b ",
    // spaces kept, with no empty cell after the last bar.
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) out.push_back(cell);
    return out;
}

TEST(Layers, TheArchitecturePageNamesTheTreesFoldersAndTheTable) {
    const auto page = readText(kSourceDir / "docs/ARCHITECTURE.md");
    const auto table = tableOf(readText(kSourceDir / "docs/layers.txt"));

    // "Folders": one row per folder with code (product and outside), no other.
    std::set<std::string> named;
    for (const auto& line : section(page, "Folders")) {
        const auto row = cells(line);
        // Rows without a backquoted folder in their first cell, such as a line of dashes, add
        // nothing.
        if (!row.empty()) named.merge(foldersIn(row[0]));
    }
    EXPECT_EQ(named, codeFolders(kSourceDir)) << "the Folders table of docs/ARCHITECTURE.md";

    // "Layers": its rows and exceptions are docs/layers.txt's.
    std::map<std::string, int> ranks;
    std::set<std::pair<std::string, std::string>> allowed;
    // "- `tools/` may include `ui/`" gives the pair (tools, ui); the search is anchored at the
    // start only, so a reason may follow.
    static const std::regex exception("^- `([A-Za-z0-9_.-]+)/` may include `([A-Za-z0-9_.-]+)/`");
    for (const auto& line : section(page, "Layers")) {
        const auto row = cells(line);
        // The first cell must be a bare number, which skips heading and dash rows and keeps stoi
        // from being given text without digits. " 5 " passes and becomes 5.
        if (row.size() >= 2 && std::regex_match(row[0], std::regex(" *[0-9]+ *"))) {
            for (const auto& f : foldersIn(row[1])) ranks[f] = std::stoi(row[0]);
        }
        std::smatch m;
        if (std::regex_search(line, m, exception)) allowed.insert({m[1], m[2]});
    }
    EXPECT_EQ(ranks, table.rank) << "the Layers table of docs/ARCHITECTURE.md";
    std::set<std::pair<std::string, std::string>> tableAllowed;
    // The reasons are left out, so the page may word them differently from the table.
    for (const auto& [pair, why] : table.allowed) tableAllowed.insert(pair);
    EXPECT_EQ(allowed, tableAllowed) << "the exceptions under Layers in docs/ARCHITECTURE.md";
}

}  // namespace
}  // namespace scopelab::layers
