#pragma once
// Watches a running stream from a thread of its own and acts once when its
// callbacks stop coming.
//
// PortAudio's ALSA host never ends a stream whose device went away under it
// (a sound server that stopped, an ALSA plugin whose server died): its
// callback thread spins on the failing device and Pa_StopStream waits for it
// forever. The watchdog sees the callback count stand still for `stallSeconds`
// and runs `onStall`, which aborts the stream (ending that thread) and
// reports the device gone.
//
// Thread safety: made and destroyed on the GUI thread; `progress` is read on
// the watchdog's thread, so it must be an atomic read. `onStall` runs on the
// watchdog's thread, at most once; the destructor returns after it is done.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace scopelab {

class StreamWatchdog {
public:
    StreamWatchdog(std::function<uint64_t()> progress, double stallSeconds, std::function<void()> onStall);
    ~StreamWatchdog();
    StreamWatchdog(const StreamWatchdog&) = delete;
    StreamWatchdog& operator=(const StreamWatchdog&) = delete;

    // True once onStall has run.
    bool fired() const;

private:
    void run();

    std::function<uint64_t()> progress_;
    const double stallSeconds_;
    std::function<void()> onStall_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace scopelab
