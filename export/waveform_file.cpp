#include "export/waveform_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace scopelab {

namespace {
constexpr size_t kRingBytes = 4u << 20;  // several exports of the longest block
// The ring's mark for the end of an export: no line of the file is a NUL.
constexpr std::string_view kEndOfExport{"\0", 1};
}

WaveformFileWriter::WaveformFileWriter(MessageCallback onError)
    : ring_(kRingBytes), onError_(std::move(onError)), thread_(&WaveformFileWriter::run, this) {}

WaveformFileWriter::~WaveformFileWriter() {
    // A file that takes nothing (a FIFO nobody reads) does not hold the
    // program up for long.
    if (!flushFor(std::chrono::seconds(2))) abandon();
    flush();
    stopping_.store(true, std::memory_order_release);
    submitted_.fetch_add(1, std::memory_order_release);
    submitted_.notify_all();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void WaveformFileWriter::setPath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = std::move(path);
}

void WaveformFileWriter::submit(std::string_view line) {
    if (!ring_.push(line)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    lines_.fetch_add(1, std::memory_order_release);
    submitted_.fetch_add(1, std::memory_order_release);
    submitted_.notify_one();
}

void WaveformFileWriter::endOfExport() { submit(kEndOfExport); }

void WaveformFileWriter::flush() {
    const uint64_t target = lines_.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] { return written_ >= target; });
}

bool WaveformFileWriter::flushFor(std::chrono::milliseconds limit) {
    const uint64_t target = lines_.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(mutex_);
    return progress_.wait_for(lock, limit, [&] { return written_ >= target; });
}

void WaveformFileWriter::abandon() {
    abandoned_.store(true, std::memory_order_release);
    submitted_.fetch_add(1, std::memory_order_release);
    submitted_.notify_all();
}

int WaveformFileWriter::openTarget(const std::string& path, int flags) {
    struct stat st {};
    // The file is the program's standard output or error (a link to
    // /dev/stdout, say): written through that descriptor, in the mode the
    // shell opened it with, so ">>" is appended to and not emptied.
    if (::stat(path.c_str(), &st) == 0) {
        for (int given : {1, 2}) {
            struct stat stream {};
            if (::fstat(given, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino)
                return ::fcntl(given, F_DUPFD_CLOEXEC, 3);
        }
    }
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    }
    // A FIFO: waited for until it has a reader, or the export is abandoned.
    while (true) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) return fd;
        if (abandoned_.load(std::memory_order_acquire)) {
            errno = ENXIO;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void WaveformFileWriter::run() {
    std::string line;
    uint64_t popped = 0;
    while (true) {
        // What was submitted before the drain starts is written by its end.
        const uint64_t seen = submitted_.load(std::memory_order_acquire);
        bool any = false;
        while (ring_.pop(line)) {
            write(line);
            ++popped;
            any = true;
        }
        if (any) {
            const uint64_t drops = dropped_.load(std::memory_order_relaxed);
            if (drops != reportedDrops_) {
                reportedDrops_ = drops;
                report("export incomplete: the writer fell behind and lines were dropped");
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            written_ = popped;
        }
        progress_.notify_all();
        if (stopping_.load(std::memory_order_acquire) && ring_.empty()) break;
        // Sleep until something new is submitted.
        submitted_.wait(seen, std::memory_order_acquire);
    }
}

void WaveformFileWriter::write(const std::string& text) {
    if (text == kEndOfExport) {
        // Between exports the file is closed, so other programs see it whole.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    std::string path;
    std::vector<std::pair<FileIdentity, std::string>> protectedFiles;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = path_;
        if (text == "clr") protectedFiles = protected_;
    }
    if (text == "clr") {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        failedThisExport_ = false;
        const FileIdentity target = fileIdentity(path);
        for (const auto& [identity, name] : protectedFiles) {
            if (target.exists && target.device == identity.device && target.inode == identity.inode) {
                report("it is the input file " + name + " of this run; the export was refused and the file left as it was");
                return;
            }
        }
        fd_ = openTarget(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd_ < 0) report(std::strerror(errno));
        return;
    }
    if (fd_ < 0) {
        if (failedThisExport_) return;
        fd_ = openTarget(path, O_WRONLY | O_CREAT | O_APPEND);
        if (fd_ < 0) {
            report(std::strerror(errno));
            return;
        }
    }
    std::string bytes = text;
    bytes.push_back('\n');
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A FIFO whose reader does not keep up: waited for, unless abandoned.
            if (abandoned_.load(std::memory_order_acquire)) {
                report("export abandoned: nothing read the rest");
                ::close(fd_);
                fd_ = -1;
                return;
            }
            pollfd ready{fd_, POLLOUT, 0};
            (void)::poll(&ready, 1, 50);
            continue;
        }
        if (n <= 0) {
            report(std::strerror(n < 0 ? errno : ENOSPC));
            ::close(fd_);
            fd_ = -1;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void WaveformFileWriter::setProtectedFiles(const std::vector<std::string>& paths) {
    std::vector<std::pair<FileIdentity, std::string>> identities;
    for (const std::string& p : paths) {
        const FileIdentity id = fileIdentity(p);
        if (id.exists && id.regular) identities.emplace_back(id, p);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    protected_ = std::move(identities);
}

void WaveformFileWriter::report(const std::string& reason) {
    if (failedThisExport_) return;
    failedThisExport_ = true;
    failures_.fetch_add(1, std::memory_order_relaxed);
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = path_;
    }
    if (onError_) onError_("cannot write " + path + ": " + reason);
}

}  // namespace scopelab
