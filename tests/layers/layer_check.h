// The layer rule of the product folders: which folder may include which, and
// where Qt headers may appear. The table is read from a text file
// (docs/layers.txt in the tree); the check reads every #include of every
// product file under a root directory and names each one the table forbids.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace scopelab::layers {

struct LayerTable {
    std::map<std::string, int> rank;                       // folder -> rank (1 is the leaf)
    std::map<std::pair<std::string, std::string>, std::string> allowed;  // (from, to) -> why
    std::set<std::string> qt;                              // folders that may include Qt headers
    std::set<std::string> outside;                         // code folders that are not product code
};

// Reads the table's text. A malformed line fails with "line N: what is wrong".
Result<LayerTable> parseLayerTable(const std::string& text);

// One #include directive as written: its line (1-based), the name between the
// quotes or angle brackets, and which of the two it used.
struct IncludeLine {
    int line = 0;
    std::string name;
    bool angled = false;
};

// The #include directives of a source text. Comments do not count: a
// directive after // or inside /* */ is skipped; string literals are passed
// over so that a "/*" in one opens no comment. Conditional compilation is not
// evaluated (an include under #if 0 counts).
std::vector<IncludeLine> includeLines(const std::string& source);

// True for a Qt header: <QPainter>, <QtCore/QString>, <Qt>.
bool isQtHeader(const std::string& name);

// One include against the table (or a folder without a rank), as
// "path:line: message", the path relative to the root.
struct Violation {
    std::string file;   // relative to the root, '/'-separated; the folder itself for a missing rank
    int line = 0;       // 0 for a folder without a rank
    std::string rule;

    std::string text() const;
};

// The top-level folders of root that hold C++ files, build trees (a folder
// with a CMakeCache.txt) and hidden folders left out.
std::set<std::string> codeFolders(const std::filesystem::path& root);

// Every violation under root, sorted by file and line: each folder with C++
// files that has no rank and is not outside, and each include of a product
// file that the table forbids.
std::vector<Violation> checkTree(const std::filesystem::path& root, const LayerTable& table);

}  // namespace scopelab::layers
