/*
 * Collects the CSV lines in one string and hands it to the output file whenever 65536 bytes or
 * more are pending, with the rest at the end. The first failed write or commit is kept, and turns
 * later calls away.
 */
#include "tools/readouts_file.h"

namespace scopelab::render {
namespace {
constexpr std::size_t kPieceBytes = 1 << 16;
}

Status ReadoutsFile::open(const std::string& path) {
    Status opened = file_.open(path);
    if (opened.ok()) pending_ = "block,value1,value2,value3\n";
    return opened;
}

bool ReadoutsFile::drain() {
    if (!error_.empty()) return false;
    Status written = file_.write(pending_);
    pending_.clear();
    if (!written.ok()) error_ = written.message();
    return written.ok();
}

bool ReadoutsFile::add(const std::string& line) {
    if (!error_.empty()) return false;
    pending_ += line;
    pending_ += '\n';
    // Below the limit this is true without writing.
    return pending_.size() < kPieceBytes || drain();
}

bool ReadoutsFile::finish() {
    if (!drain()) return false;
    Status committed = file_.commit(true);
    if (!committed.ok()) error_ = committed.message();
    return committed.ok();
}

}  // namespace scopelab::render
