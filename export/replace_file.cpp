/*
 * Replaces a file in one step: the text goes to a temporary file in the same folder, is forced to
 * disk, and is then renamed over the target. Until the rename the target is untouched, and a
 * failure removes the temporary file.
 */
#include "export/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scopelab {
namespace {

// "a/b.frd" gives "a", "/b.frd" gives "/" and "b.frd" gives ".". The temporary file must be in
// this folder because rename cannot cross file systems.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may take only part of the text, so it goes on with the rest; a call interrupted by a
// signal is repeated.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replaceFileContents(const std::string& path, std::string_view text, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "no file name";
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    const std::string folder = folderOf(path);
    // A fresh short name beside the target (a long target name leaves no room
    // for a suffix); O_EXCL makes sure it is ours. A replaced file keeps its
    // permissions.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/.scopelab-writing-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other errors would meet the next name
        // too.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int e = ok ? 0 : errno;
    // Closes in every case, but an earlier error keeps its place as the reason.
    if (::close(fd) != 0 && ok) ok = false, e = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, e = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        reason = std::strerror(e);
        return false;
    }
    // Make the new name itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced here, so a failure to sync the folder is not reported as one.
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace scopelab
