#include "base/replace_file.h"

#include "base/output_file.h"

namespace scopelab {

bool replaceFileContents(const std::string& path, std::string_view text, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "no file name";
        return false;
    }
    std::string error;
    if (writeOutputFile(path, text, error)) return true;
    // The reason alone: callers put the file's name in their own words.
    const std::string prefix = path + ": cannot write: ";
    reason = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
    return false;
}

}  // namespace scopelab
