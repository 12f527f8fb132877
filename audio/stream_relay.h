#pragma once
// Reads a pipe, a FIFO or standard input for a decoder that must not wait
// beyond a stop request. The decoder (libsndfile) reads the far end of a
// private pipe and retries a read a signal interrupts, so a stalled writer
// would hold it for good; the relay waits for the source in short steps and
// ends the private pipe (the decoder sees the end of the stream) when a stop
// is requested or the relay is destroyed.
//
// Thread safety: the relay's thread only reads the source, writes the
// private pipe and keeps the first bytes under a mutex; start, fd, head and
// the destructor are for the owner's thread.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/status.h"

namespace scopelab {

class StreamRelay {
public:
    // "-" is standard input; another path is opened without waiting for a
    // writer. Fails with "PATH: cannot read sound file: REASON".
    static Result<std::unique_ptr<StreamRelay>> start(const std::string& path);
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // The descriptor the decoder reads.
    int fd() const { return readEnd_; }
    // The stream's first bytes (up to kHeadBytes) as far as they were
    // passed on: once the decoder has read its header, that header.
    std::string head() const;
    // The stream's first `bytes` bytes (at most kHeadBytes), once the relay
    // has them, without taking them from the decoder; fewer when the stream
    // ends or a stop is requested first.
    std::string headHolding(std::size_t bytes) const;
    static constexpr std::size_t kHeadBytes = 65536;

private:
    StreamRelay() = default;
    void run();
    int source_ = -1, readEnd_ = -1, writeEnd_ = -1;
    bool ownsSource_ = false;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex headMutex_;
    mutable std::condition_variable headGrew_;
    std::string head_;
    bool ended_ = false;  // the relay's thread is done; under headMutex_
    std::thread thread_;
};

// True for a path read through a StreamRelay: an existing path, or "-" for
// standard input, that is not a regular file or a folder (a file given as
// standard input is read as the file it is, with its length).
bool needsStreamRelay(const std::string& path);

}  // namespace scopelab
