/*
 * Collects CSV lines in memory and passes them to the output file in large pieces; after a failed
 * write, adding and finishing keep returning false.
 */
#include "tools/readouts_file.h"

namespace scopelab::render {
namespace {
constexpr std::size_t kPieceBytes = 1 << 16;
}

bool ReadoutsFile::open(const std::string& path, std::string& error) {
    if (!file_.open(path, error)) return false;
    pending_ = "block,value1,value2,value3\n";
    return true;
}

bool ReadoutsFile::drain() {
    if (!error_.empty()) return false;
    const bool ok = file_.write(pending_, error_);
    pending_.clear();
    return ok;
}

bool ReadoutsFile::add(const std::string& line) {
    if (!error_.empty()) return false;
    pending_ += line;
    pending_ += '\n';
    // Below 65536 pending bytes, true means only that the line is queued.
    return pending_.size() < kPieceBytes || drain();
}

bool ReadoutsFile::finish() { return drain() && file_.commit(true, error_); }

}  // namespace scopelab::render
