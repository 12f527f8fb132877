#pragma once
// Output files that are never left half-written. A regular file (or a name
// that does not exist yet) is written under a temporary name in the same
// folder and renamed over the target only once it is complete, so a failed
// run leaves the previous file or none. A target that exists and is not a
// regular file (a device, a FIFO, a terminal) is written directly and never
// renamed over. A symbolic link is followed: the file it points to is the
// target, and the link stays. "/dev/stdout", "/dev/stderr", "/dev/fd/N" and
// "/proc/self/fd/N" are always written through the descriptor the process
// was given, whatever it points at, in the shell's own mode (a file opened
// for appending is appended to), and never renamed over.
//
// Thread safety: one thread at a time.

#include <string>
#include <string_view>

#include "base/status.h"

namespace scopelab {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an uncommitted temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file to write; fails with "PATH: cannot write: REASON" when
    // it cannot be opened.
    Status open(const std::string& path);

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // True when the bytes go straight into the target (not a regular file).
    bool direct() const { return direct_; }
    const std::string& path() const { return path_; }

    // Writes every byte; fails with "PATH: cannot write: REASON".
    Status write(std::string_view bytes);

    // Closes the file and puts it in place. With `sync` its data reach the
    // disk first. On failure ("PATH: cannot write: REASON") the target is as
    // it was.
    Status commit(bool sync);

    // Closes and removes the temporary file; the target is as it was.
    void discard();

private:
    std::string path_;    // as given, for messages
    std::string target_;  // the file renamed over
    std::string temp_;
    int fd_ = -1;
    bool direct_ = false;
};

// Writes `bytes` as the whole content of `path` through an OutputFile,
// flushed to the disk; fails with a one-line reason.
Status writeOutputFile(const std::string& path, std::string_view bytes);

// The file a path names, symbolic links followed, for comparing two paths.
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    bool exists = false;
    bool regular = false;  // a regular file (not a device, FIFO or folder)
};
FileIdentity fileIdentity(const std::string& path);
// True when both paths name one existing file (hard and symbolic links included).
bool sameFile(const std::string& a, const std::string& b);

// The name finally written when writing to `path`: symbolic links followed,
// the last of which may point to a file that does not exist yet.
std::string followLinks(const std::string& path);

// The descriptor a path names by number ("/dev/stdout" 1, "/dev/stderr" 2,
// "/dev/fd/N", "/proc/self/fd/N"), or -1 for any other path.
int descriptorOfPath(const std::string& path);

// The operating system's reason for `errnoValue`, as a short text.
std::string systemReason(int errnoValue);

}  // namespace scopelab
