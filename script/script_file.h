#pragma once
// Script files: the text of the script view, unchanged, as UTF-8.

#include <string>
#include <string_view>

namespace scopelab {

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The largest script file loaded: a script is at most a hundred short
// lines, so anything near this is not a script (and would stall the editor).
constexpr long long kMaxScriptFileBytes = 1 << 20;

// Reads the whole file at `path` into `text`. On failure returns false, leaves
// `text` as it was and sets `error` to a one-line message naming the file.
bool loadScriptFile(const std::string& path, std::string& text, std::string& error);

// The same without the UTF-8 check: a regular file of at most
// kMaxScriptFileBytes, opened without waiting (a FIFO is refused, not read).
bool readScriptBytes(const std::string& path, std::string& text, std::string& error);

// Writes `text` to `path` atomically: into a new file in the same folder,
// flushed to the disk, which then takes the place of the file at `path`. The
// file holds its old or its new text in whole. On failure returns false, the
// file at `path` is as it was, and `error` holds a one-line message.
bool saveScriptFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace scopelab
