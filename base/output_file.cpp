#include "base/output_file.h"

#include "base/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scopelab {
namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
        if (n <= 0) return current;
        const std::string to(link, static_cast<std::size_t>(n));
        current = to.front() == '/' ? to : folderOf(current) + "/" + to;
    }
    return current;
}

std::string systemReason(int errnoValue) { return std::strerror(errnoValue); }

int descriptorOfPath(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string p(prefix);
        if (path.compare(0, p.size(), p) != 0 || path.size() == p.size() || path.size() > p.size() + 9) continue;
        int fd = 0;
        for (std::size_t i = p.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

namespace {

// Opens a FIFO for writing once a reader has it open. The wait is made of
// short steps, so a stop request ends it whenever the signal came (a
// blocking open would wait on when the signal came just before it). -1 with
// `reason` set when stopped; -1 with errno for other failures.
int openFifoWhenRead(const std::string& path, std::string& reason) {
    reason.clear();
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Writes wait in poll; the descriptor itself blocks as usual.
            (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) return -1;
        if (stopRequest() != 0) {
            reason = "interrupted while nothing read it";
            return -1;
        }
        ::poll(nullptr, 0, 50);
    }
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

Status OutputFile::open(const std::string& path) {
    discard();
    path_ = path;
    if (const int given = descriptorOfPath(path); given >= 0) {
        // The shell's descriptor itself: its file, pipe or terminal, its mode.
        direct_ = true;
        fd_ = ::fcntl(given, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) {
            return Status::failure(path + ": cannot write: " + systemReason(errno));
        }
        return {};
    }
    target_ = followLinks(path);
    // A loop of symbolic links names no file: it is left as it is.
    if (struct stat probe {}; ::stat(target_.c_str(), &probe) != 0 && errno == ELOOP) {
        return Status::failure(path + ": cannot write: " + systemReason(ELOOP));
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            return Status::failure(path + ": cannot write: it is a folder");
        }
        // A device or a FIFO takes the bytes as they come; a FIFO without a
        // reader waits for one, as any writer would.
        direct_ = true;
        std::string stopped;
        fd_ = S_ISFIFO(st.st_mode) ? openFifoWhenRead(target_, stopped) : ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            return Status::failure(path + ": cannot write: " + (stopped.empty() ? systemReason(errno) : stopped));
        }
        return {};
    }
    direct_ = false;
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    const std::string folder = folderOf(target_);
    // A short fresh name beside the target; O_EXCL makes sure it is ours.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = folder + "/.scopelab-writing-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int e = errno;
        temp_.clear();
        return Status::failure(path + ": cannot write: " + systemReason(e));
    }
    // A replaced file keeps its permissions.
    if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
    return {};
}

Status OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        if (direct_) {
            // A pipe, FIFO or terminal is waited for in short steps, so that
            // a stop request ends the wait even when the signal went to
            // another thread; a piece of at most PIPE_BUF bytes then fits.
            pollfd ready{fd_, POLLOUT, 0};
            const int r = ::poll(&ready, 1, 100);
            if (r <= 0) {
                if (stopRequest() != 0) {
                    return Status::failure(path_ + ": cannot write: interrupted while nothing read it");
                }
                continue;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd_, bytes.data(), chunk);
        if (n < 0) {
            if (errno == EINTR && stopRequest() == 0) continue;
            return Status::failure(path_ + ": cannot write: " +
                                   (errno == EINTR ? std::string("interrupted while nothing read it")
                                                   : systemReason(errno)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status OutputFile::commit(bool sync) {
    if (fd_ < 0) return Status::failure(path_ + ": cannot write: not open");
    int e = 0;
    if (sync && !direct_ && ::fsync(fd_) != 0) e = errno;
    if (::close(fd_) != 0 && e == 0) e = errno;
    fd_ = -1;
    if (e == 0 && !direct_ && ::rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    if (e != 0) {
        discard();
        return Status::failure(path_ + ": cannot write: " + systemReason(e));
    }
    temp_.clear();
    if (sync && !direct_) {
        // The new name itself made durable.
        const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
    }
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Status writeOutputFile(const std::string& path, std::string_view bytes) {
    OutputFile file;
    if (Status s = file.open(path); !s.ok()) return s;
    if (Status s = file.write(bytes); !s.ok()) return s;
    return file.commit(true);
}

FileIdentity fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true,
            S_ISREG(st.st_mode)};
}

bool sameFile(const std::string& a, const std::string& b) {
    const FileIdentity x = fileIdentity(a), y = fileIdentity(b);
    return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

}  // namespace scopelab
