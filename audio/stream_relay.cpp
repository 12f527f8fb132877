/*
 * Copies a pipe or FIFO into a private pipe on its own thread, so the decoder reads from a
 * descriptor that ends when the source ends, a stop is requested or the relay is destroyed. The
 * thread waits only in short polls, between which it checks for a stop. It also keeps the stream's
 * first bytes in head_, shared under headMutex_, so that they can be examined without taking them
 * from the decoder.
 */
#include "audio/stream_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/stop_request.h"

namespace scopelab {
namespace {

// Timeout of each poll, and so about the longest a stop goes unnoticed while no data moves.
constexpr int kStepMs = 50;

}  // namespace

// A path that cannot be examined gives false, as does standard input redirected from a regular
// file.
bool needsStreamRelay(const std::string& path) {
    struct stat st {};
    const int found = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
    return found == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<std::unique_ptr<StreamRelay>> StreamRelay::start(const std::string& path) {
    std::unique_ptr<StreamRelay> relay(new StreamRelay());
    if (path == "-") {
        relay->source_ = STDIN_FILENO;
    } else {
        // Without O_NONBLOCK, opening a FIFO would block until a writer appears.
        relay->source_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        relay->ownsSource_ = relay->source_ >= 0;
    }
    int ends[2];
    if (relay->source_ < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
        return Status::failure(path + ": cannot read sound file: " + std::strerror(errno));
    }
    relay->readEnd_ = ends[0];
    relay->writeEnd_ = ends[1];
    // Started last, since run() uses both descriptors without a lock.
    relay->thread_ = std::thread([r = relay.get()] { r->run(); });
    return relay;
}

void StreamRelay::run() {
    // A decoder that stops reading makes the private pipe's write fail
    // (EPIPE); the signal that comes with it stays blocked in this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    auto stopped = [this] { return cancelled_.load(std::memory_order_relaxed) || stopRequest() != 0; };
    // Once poll reports room in a pipe, a write of at most PIPE_BUF bytes does not block, which
    // keeps the thread responsive to a stop.
    char buffer[PIPE_BUF];
    bool open = true;
    while (open && !stopped()) {
        pollfd in{source_, POLLIN, 0};
        const int r = ::poll(&in, 1, kStepMs);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::read(source_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the end of the stream, or a read error
        {
            // The head is stored before the bytes are passed on, so it already covers whatever the
            // decoder has received, up to kHeadBytes.
            std::lock_guard<std::mutex> lock(headMutex_);
            if (head_.size() < kHeadBytes)
                head_.append(buffer, std::min(static_cast<std::size_t>(n), kHeadBytes - head_.size()));
        }
        headGrew_.notify_all();
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n) && !stopped()) {
            pollfd out{writeEnd_, POLLOUT, 0};
            const int w = ::poll(&out, 1, kStepMs);
            if (w < 0 && errno != EINTR) {
                open = false;
                break;
            }
            if (w <= 0) continue;
            const ssize_t put = ::write(writeEnd_, buffer + done, static_cast<std::size_t>(n) - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                open = false;
                break;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    ::close(writeEnd_);  // the decoder reads the end of the stream
    {
        // Set under the lock so that a waiter in headHolding cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(headMutex_);
        ended_ = true;
    }
    headGrew_.notify_all();
}

std::string StreamRelay::head() const {
    std::lock_guard<std::mutex> lock(headMutex_);
    return head_;
}

std::string StreamRelay::headHolding(std::size_t bytes) const {
    // The relay's thread ends on a stop request within one of its steps.
    std::unique_lock<std::mutex> lock(headMutex_);
    // The wait is capped at kHeadBytes because head_ never grows beyond it. A stream that ends
    // early returns fewer bytes than asked for.
    headGrew_.wait(lock, [&] { return head_.size() >= std::min(bytes, kHeadBytes) || ended_; });
    return head_.substr(0, bytes);
}

StreamRelay::~StreamRelay() {
    cancelled_.store(true, std::memory_order_relaxed);
    // The thread must be gone before source_ is closed, as it may still be polling it; run() has
    // closed the write end itself.
    if (thread_.joinable()) thread_.join();
    if (readEnd_ >= 0) ::close(readEnd_);
    if (ownsSource_) ::close(source_);
}

}  // namespace scopelab
