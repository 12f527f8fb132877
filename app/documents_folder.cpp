/*
 * Works out the folder path through a chain of calls with fallbacks. Unless the home is whole,
 * documentsFolderOf() takes the environment value and calls documentsFolder(), which reads the
 * whole settings file and hands its text to documentsEntry(). That parser goes line by line, using
 * trimLeft() and quotedValue(), and returns an empty string when nothing fits.
 */
#include "app/documents_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scopelab {
namespace {

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The value of one `KEY="value"` line: the text between the quotes with
// backslash escapes resolved; nothing when the line is not quoted.
bool quotedValue(std::string_view s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    out.clear();
    // A backslash makes the next character literal, so "a\"b" in the file yields a"b; text after
    // the closing quote is ignored.
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out.push_back(s[++i]);
        } else if (s[i] == '"') {
            return true;
        } else {
            out.push_back(s[i]);
        }
    }
    // No closing quote was found; out may hold partial text, which the caller must not use.
    return false;
}

}  // namespace

std::string documentsEntry(std::string_view text, const std::string& home) {
    static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::string result;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = trimLeft(text.substr(0, nl));
        // Without a newline this was the last line, and the empty view ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.substr(0, kKey.size()) != kKey) continue;
        std::string value;
        if (!quotedValue(line.substr(kKey.size()), value)) continue;
        // A path relative to the home directory or an absolute one; the last
        // usable entry counts, as when the shell reads the file.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            // Five is the length of $HOME: with home /home/u, $HOME/Docs becomes /home/u/Docs and
            // plain $HOME becomes /home/u.
            result = home + value.substr(5);
        } else if (!value.empty() && value.front() == '/') {
            result = value;
        }
    }
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string documentsFolder(const std::string& home, const char* xdgConfigHome) {
    const std::string config =
        xdgConfigHome && xdgConfigHome[0] == '/' ? std::string(xdgConfigHome) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        std::string entry = documentsEntry(text.str(), home);
        if (!entry.empty()) return entry;
    }
    return home + "/Documents";
}

std::string userHomeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string documentsFolderOf(const std::string& home, bool wholeHome) {
    if (wholeHome) return home + "/Documents";
    return documentsFolder(home, std::getenv("XDG_CONFIG_HOME"));
}

}  // namespace scopelab
