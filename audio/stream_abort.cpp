/*
 * Lists the process's threads on both sides of Pa_StartStream and keeps the difference as the
 * targets for a later abort. abort() then blocks in Pa_AbortStream on the calling thread while a
 * helper thread signals those targets until the call returns or ended() has been noted.
 */
#include "audio/stream_abort.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <thread>

namespace scopelab {
namespace {

// A healthy stream ends this fast; only a thread that has not ended by then
// is nudged, and then this often.
constexpr auto kGrace = std::chrono::milliseconds(100);
constexpr auto kNudgeEvery = std::chrono::milliseconds(10);

// SIGRTMIN is a run-time value in glibc, so this is a function and not a constant.
int nudgeSignal() { return SIGRTMIN + 7; }

// Runs on the thread that received the signal, and changes the cancel state of that thread alone.
void enableCancellation(int) { pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr); }

void installHandlerOnce() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = &enableCancellation;
        // The handler is process-wide; with this flag, system calls it interrupts are restarted
        // where the system supports that.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(nudgeSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

std::vector<pid_t> tasks() {
    std::vector<pid_t> result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        result.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
    }
    // std::set_difference in start() needs both lists in ascending order, which a directory
    // listing does not promise.
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

PaError StreamAbort::start(PaStream* stream) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
    }
    const std::vector<pid_t> before = tasks();
    const PaError error = Pa_StartStream(stream);
    const std::vector<pid_t> after = tasks();
    threads_.clear();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(threads_));
    return error;
}

void StreamAbort::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
}

void StreamAbort::abort(PaStream* stream) {
    installHandlerOnce();
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread nudger([&] {
        std::unique_lock<std::mutex> wait(doneMutex);
        if (doneSignal.wait_for(wait, kGrace, [&] { return done; })) return;
        // The first signals go out about 110 ms into an abort that hangs: the grace time, then one
        // interval.
        while (!doneSignal.wait_for(wait, kNudgeEvery, [&] { return done; })) {
            // Held for the whole round of signals, so a callback thread inside ended() cannot go
            // on to exit, and its id cannot pass to another thread, while it is being signalled.
            std::lock_guard<std::mutex> lock(mutex_);
            if (ended_) continue;
            for (const pid_t thread : threads_) syscall(SYS_tgkill, getpid(), thread, nudgeSignal());
        }
    });
    Pa_AbortStream(stream);
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
    }
    doneSignal.notify_all();
    nudger.join();
}

}  // namespace scopelab
