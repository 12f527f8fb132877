#include "base/replace_file.h"

#include "base/output_file.h"

namespace scopelab {

Status replaceFileContents(const std::string& path, std::string_view text) {
    if (path.empty() || path.back() == '/') return Status::failure("no file name");
    Status written = writeOutputFile(path, text);
    if (written.ok()) return written;
    // The reason alone: callers put the file's name in their own words.
    const std::string& error = written.message();
    const std::string prefix = path + ": cannot write: ";
    return Status::failure(error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
}

}  // namespace scopelab
