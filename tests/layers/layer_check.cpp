/*
 * Checks the #include lines of a source tree against a table that gives each top-level folder a
 * rank. The table text is parsed first; the checker then walks the folders that hold code,
 * extracts the includes of each source file with a small scanner, and maps each name to the top
 * folder it refers to. A folder may include itself and folders of lower rank; same-rank or upward
 * includes need an explicit exception, and Qt headers are confined to listed folders. Findings
 * come back sorted, so equal trees give equal reports.
 */
#include "tests/layers/layer_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <tuple>

namespace scopelab::layers {
namespace {

namespace fs = std::filesystem;

// Stripping the carriage return lets a table with CRLF line ends parse like one with plain
// newlines.
std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        if (!w.empty() && w.back() == '/') w.pop_back();  // "engine/" and "engine" are one folder
        out.push_back(w);
    }
    return out;
}

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The match is case-sensitive. A file with another extension is not scanned and does not make its
// folder count as a code folder.
bool isSourceFile(const fs::path& p) {
    static const std::set<std::string> extensions = {".h",   ".hh",  ".hpp", ".hxx", ".c",   ".cc",
                                                     ".cpp", ".cxx", ".inc", ".ipp", ".inl", ".tpp"};
    return extensions.count(p.extension().string()) > 0;
}

// A file that cannot be opened yields an empty string, and so no includes, instead of an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error_code overload does not throw; a folder that cannot be examined counts as no build
// tree.
bool isBuildTree(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / "CMakeCache.txt", ec);
}

// The C++ files under a folder, as paths relative to root, sorted.
std::vector<std::string> sourceFiles(const fs::path& root, const std::string& folder) {
    std::vector<std::string> files;
    const auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(root / folder, options); it != fs::recursive_directory_iterator();
         ++it) {
        const auto name = it->path().filename().string();
        // Hidden folders and build trees are pruned whole. The call must come before the loop's
        // increment, because that is the step that would descend into the folder.
        if (it->is_directory() && (name.starts_with(".") || isBuildTree(it->path()))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSourceFile(it->path()))
            files.push_back(it->path().lexically_relative(root).generic_string());
    }
    // Directory iteration order is unspecified, so sorting is what makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The top folder an include names, or "" when it names none: the first
// component of the name, after resolving a "../" against the including file.
std::string includedFolder(const std::string& file, const std::string& name) {
    // From "ui/view.cpp", "../engine/a.h" becomes "ui/../engine/a.h", then "engine/a.h", and gives
    // "engine". A name without a leading dot part is taken as relative to the root, so
    // "sys/stat.h" gives "sys"; checkTree later drops folders it does not know.
    fs::path target(name);
    if (name.starts_with("../") || name.starts_with("./"))
        target = (fs::path(file).parent_path() / name).lexically_normal();
    if (target.empty() || target.begin() == target.end()) return "";
    const auto first = target.begin()->string();
    // A name without a folder ("moc_x.cpp") or one that climbs out of the root.
    if (first == ".." || std::distance(target.begin(), target.end()) < 2) return "";
    return first;
}

std::string folderList(const std::set<std::string>& folders) {
    std::string out;
    for (const auto& f : folders) out += (out.empty() ? "" : ", ") + f + "/";
    return out;
}

}  // namespace

// Stops at the first error and returns it with a line number. Checks that need the complete set of
// ranks wait until all lines are read, so the order of lines in the table does not matter.
Result<LayerTable> parseLayerTable(const std::string& text) {
    LayerTable table;
    std::istringstream in(text);
    int number = 0;
    // Captures number by reference, so a message names whatever line number holds at the time of
    // the call.
    auto fail = [&](const std::string& what) {
        return Status::failure("line " + std::to_string(number) + ": " + what);
    };
    // Each exception is kept with its line number so that the check after the loop can still point
    // at it.
    std::vector<std::pair<std::pair<std::string, std::string>, int>> allowLines;
    // Only looks the folder up; the caller inserts it after success. Because insertion happens
    // folder by folder, a name repeated within one line is caught as well.
    auto claim = [&](const std::string& folder, const char* where) -> Status {
        if (table.rank.count(folder) || table.outside.count(folder))
            return fail("folder " + folder + "/ is named twice (" + where + ")");
        return {};
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A hash starts a comment anywhere in the line, so the reason of an allow line ends there
        // too.
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return fail("expected \"rank N:\", \"allow A B:\", \"qt:\" or \"outside:\"");
        // Splits at the first colon: "rank 2: engine filters/" gives the head words "rank" and "2"
        // and leaves the folders in rest. Later colons stay in rest, so a reason may contain them.
        const auto head = words(line.substr(0, colon));
        const auto rest = line.substr(colon + 1);
        if (head.size() == 2 && head[0] == "rank") {
            int rank = 0;
            try {
                std::size_t used = 0;
                rank = std::stoi(head[1], &used);
                // std::stoi accepts a numeric prefix: for "2x" it returns 2 with used = 1, and the
                // length comparison rejects it. Text without digits and values too large for int
                // throw by themselves and reach the same handler.
                if (used != head[1].size() || rank < 1) throw std::invalid_argument(head[1]);
            } catch (const std::exception&) {
                return fail("rank \"" + head[1] + "\" is not a positive whole number");
            }
            const auto folders = words(rest);
            if (folders.empty()) return fail("rank " + head[1] + " names no folder");
            for (const auto& f : folders) {
                if (Status claimed = claim(f, "ranks"); !claimed.ok()) return claimed;
                table.rank[f] = rank;
            }
        } else if (head.size() == 3 && head[0] == "allow") {
            const auto why = trim(rest);
            if (why.empty()) return fail("allow " + head[1] + " " + head[2] + " gives no reason");
            // The pair is directed: "allow A B" lets A include B, not B include A. A repeated pair
            // replaces the earlier reason.
            table.allowed[{head[1], head[2]}] = why;
            allowLines.push_back({{head[1], head[2]}, number});
        } else if (head.size() == 1 && head[0] == "qt") {
            // No claim here, since qt is an extra permission for a folder that also needs a rank,
            // not a place of its own.
            for (const auto& f : words(rest)) table.qt.insert(f);
        } else if (head.size() == 1 && head[0] == "outside") {
            for (const auto& f : words(rest)) {
                if (Status claimed = claim(f, "outside"); !claimed.ok()) return claimed;
                table.outside.insert(f);
            }
        } else {
            return fail("expected \"rank N:\", \"allow A B:\", \"qt:\" or \"outside:\"");
        }
    }
    for (const auto& [pair, line] : allowLines) {
        // Puts the counter back to the exception's own line, which fail then reports.
        number = line;
        if (!table.rank.count(pair.first) || !table.rank.count(pair.second))
            return fail("allow names a folder without a rank");
    }
    for (const auto& f : table.qt) {
        if (!table.rank.count(f)) return fail("qt names " + f + "/, which has no rank");
    }
    if (table.rank.empty()) return fail("no ranks");
    return table;
}

// Scans the text once without a preprocessor, skipping comments and literals so that an #include
// quoted inside them is not counted. Conditions are not evaluated: an include under a false #if is
// returned too. Each pass of the loop consumes at least one character, handling one token,
// comment, literal or directive.
std::vector<IncludeLine> includeLines(const std::string& src) {
    std::vector<IncludeLine> out;
    int line = 1;
    bool lineStart = true;  // nothing but blanks and comments so far on this line
    // Needed to tell a raw string's prefix from the end of a longer name, and a digit separator
    // from the start of a character literal.
    std::size_t tokenStart = std::string::npos;  // start of the identifier or number before i
    const std::size_t n = src.size();
    std::size_t i = 0;
    auto newline = [&] {
        ++line;
        lineStart = true;
    };
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            newline();
            tokenStart = std::string::npos;
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i += 2;
            while (i < n && !(src[i] == '*' && i + 1 < n && src[i + 1] == '/')) {
                if (src[i] == '\n') newline();
                ++i;
            }
            // An unterminated comment leaves i at n, so the step over the closing pair is capped
            // at the end of the text.
            i = std::min(n, i + 2);
            tokenStart = std::string::npos;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            tokenStart = std::string::npos;
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            std::size_t j = i + 1;
            while (j < n && (src[j] == ' ' || src[j] == '\t')) ++j;
            std::size_t k = j;
            while (k < n && isIdentifierChar(src[k])) ++k;
            const auto directive = src.substr(j, k - j);
            lineStart = false;
            if (directive == "include" || directive == "include_next" || directive == "import") {
                while (k < n && (src[k] == ' ' || src[k] == '\t')) ++k;
                if (k < n && (src[k] == '"' || src[k] == '<')) {
                    const char close = src[k] == '"' ? '"' : '>';
                    // Searching for the newline as well keeps an unclosed name from running into
                    // the following lines; such a line is not recorded. An include that names a
                    // macro is not recorded either, as no quote or bracket follows.
                    const auto end = src.find_first_of(std::string(1, close) + "\n", k + 1);
                    if (end != std::string::npos && src[end] == close) {
                        out.push_back({line, src.substr(k + 1, end - k - 1), close == '>'});
                        i = end + 1;
                        continue;
                    }
                }
            }
            // Resumes right after the directive's word, so literals and comments in the rest of a
            // #define line still go through the branches below.
            i = k;
            continue;
        }
        lineStart = false;
        if (c == '"') {
            // A raw string: R"delim( ... )delim", with an optional u8, u, U or L before the R.
            const bool raw = tokenStart != std::string::npos && src[i - 1] == 'R' &&
                             [&] {
                                 // The whole token must be a valid prefix. In FOOR"(" the
                                 // character before the quote is R, yet the string is an ordinary
                                 // one.
                                 const auto prefix = src.substr(tokenStart, i - tokenStart);
                                 return prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" ||
                                        prefix == "LR";
                             }();
            if (raw) {
                const auto open = src.find('(', i + 1);
                if (open != std::string::npos) {
                    // For R"x(a")x" the terminator is )x", so the inner quote does not end the
                    // string. Without a terminator, the rest of the text is taken as part of it.
                    const auto terminator = ")" + src.substr(i + 1, open - i - 1) + "\"";
                    auto end = src.find(terminator, open + 1);
                    end = end == std::string::npos ? n : end + terminator.size();
                    // The jump to end bypasses the newline branch, so the line breaks inside the
                    // raw string are counted here.
                    line += static_cast<int>(std::count(src.begin() + i, src.begin() + end, '\n'));
                    i = end;
                    tokenStart = std::string::npos;
                    continue;
                }
            }
        }
        // In 1'000 the token starts with a digit, so the quote is a separator; in u'a' it starts
        // with a letter, so the quote opens a literal.
        if (c == '"' || (c == '\'' && !(tokenStart != std::string::npos &&
                                        std::isdigit(static_cast<unsigned char>(src[tokenStart]))))) {
            // A string or character literal; a quote inside a number is a digit separator.
            ++i;
            while (i < n && src[i] != c && src[i] != '\n') i += (src[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n && src[i] == c) ++i;
            tokenStart = std::string::npos;
            continue;
        }
        // A quote or dot continues a token that has begun, so in 3.14'15 tokenStart still points
        // at the 3 when the separator is reached.
        if (isIdentifierChar(c) || c == '\'' || (c == '.' && tokenStart != std::string::npos)) {
            if (tokenStart == std::string::npos) tokenStart = i;
        } else {
            tokenStart = std::string::npos;
        }
        ++i;
    }
    return out;
}

// Goes by spelling alone: "QString" and "QtCore/QString" match, "Q" and "qobject.h" do not.
bool isQtHeader(const std::string& name) {
    return name.size() >= 2 && name[0] == 'Q' && std::isalpha(static_cast<unsigned char>(name[1]));
}

std::string Violation::text() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + rule : file + ": " + rule;
}

std::set<std::string> codeFolders(const fs::path& root) {
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_directory() || name.starts_with(".") || isBuildTree(entry.path())) continue;
        // A folder without any source file, such as one with only documents, is left out and so
        // needs no rank.
        if (!sourceFiles(root, name).empty()) folders.insert(name);
    }
    return folders;
}

std::vector<Violation> checkTree(const fs::path& root, const LayerTable& table) {
    std::vector<Violation> found;
    const auto folders = codeFolders(root);
    for (const auto& folder : folders) {
        // Outside folders may include whatever they like; the restriction applies to ranked
        // folders that include them.
        if (table.outside.count(folder)) continue;
        if (!table.rank.count(folder)) {
            found.push_back({folder + "/", 0, "folder has no rank in the layer table (give it one in docs/layers.txt)"});
            continue;
        }
        const int rank = table.rank.at(folder);
        for (const auto& file : sourceFiles(root, folder)) {
            for (const auto& include : includeLines(readFile(root / file))) {
                auto report = [&](const std::string& rule) { found.push_back({file, include.line, rule}); };
                // Comes before the folder rules and ends with continue, so one include gives at
                // most one finding.
                if (isQtHeader(include.name) && !table.qt.count(folder)) {
                    const char* open = include.angled ? "<" : "\"";
                    const char* close = include.angled ? ">" : "\"";
                    report(folder + "/ may not include the Qt header " + open + include.name + close +
                           " (Qt only in " + folderList(table.qt) + ")");
                    continue;
                }
                const auto to = includedFolder(file, include.name);
                if (to.empty() || to == folder) continue;
                // Skips names whose first part is no folder of this tree or table, such as "sys"
                // from "sys/stat.h". Testing folders too keeps an existing but unranked folder
                // from slipping through.
                const bool known = table.rank.count(to) || table.outside.count(to) || folders.count(to);
                if (!known) continue;
                // An exception is honoured before ranks are compared, so it covers both same-rank
                // and upward includes.
                if (table.allowed.count({folder, to})) continue;
                const auto rule = folder + "/ may not include " + to + "/ (";
                // The order of the branches matters: the rank lookups with at() would throw for a
                // folder that has no rank. With engine at rank 1 and app at rank 3, engine
                // including app is reported, while app including engine matches no branch and
                // passes.
                if (table.outside.count(to)) {
                    report(rule + to + " is not product code)");
                } else if (!table.rank.count(to)) {
                    report(rule + to + " has no rank)");
                } else if (table.rank.at(to) > rank) {
                    report(rule + to + " is above " + folder + ")");
                } else if (table.rank.at(to) == rank) {
                    report(rule + "same rank as " + folder + ", no exception)");
                }
            }
        }
    }
    // Comparing the rule text last gives several findings on one line a fixed order.
    std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
        return std::tie(a.file, a.line, a.rule) < std::tie(b.file, b.line, b.rule);
    });
    return found;
}

}  // namespace scopelab::layers
