#pragma once
// Script files: the text of the script view, unchanged, as UTF-8.

#include <string>
#include <string_view>

#include "base/status.h"

namespace scopelab {

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The largest script file loaded: a script is at most a hundred short
// lines, so anything near this is not a script (and would stall the editor).
constexpr long long kMaxScriptFileBytes = 1 << 20;

// The whole text of the file at `path`, or a one-line message naming the file.
Result<std::string> loadScriptFile(const std::string& path);

// The same without the UTF-8 check: a regular file of at most
// kMaxScriptFileBytes, opened without waiting (a FIFO is refused, not read).
Result<std::string> readScriptBytes(const std::string& path);

// Writes `text` to `path` atomically: into a new file in the same folder,
// flushed to the disk, which then takes the place of the file at `path`. The
// file holds its old or its new text in whole. On failure the file at `path`
// is as it was, and the message is one line.
Status saveScriptFile(const std::string& path, std::string_view text);

}  // namespace scopelab
