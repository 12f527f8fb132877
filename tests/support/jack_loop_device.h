#pragma once
// An ALSA device with no hardware and no desktop sound server: a JACK dummy
// server of its own name with two loopback ports, and ALSA's JACK plugin on
// them as the PCM "jackloop" ("ALSA: jackloop" in the device menus). While it
// exists, JACK_DEFAULT_SERVER and ALSA_CONFIG_PATH of this process point at
// it; they are put back at destruction. Killing the server stands in for a
// sound card unplugged under a running stream.
//
// The server runs in real time where this process may use real-time
// scheduling, as a user's JACK server does: its clients' threads then run in
// real time too, and ALSA's JACK plugin has two of them in this process, the
// link between the server's cycle and the ALSA streams. At normal priority a
// busy machine wakes them late, the server finds them unfinished, and the
// ALSA streams on them underrun and overflow.
//
// Thread safety: one thread (the test's).

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace scopelab::testing {

class JackLoopDevice {
public:
    JackLoopDevice(int rate, int period);
    ~JackLoopDevice();
    JackLoopDevice(const JackLoopDevice&) = delete;
    JackLoopDevice& operator=(const JackLoopDevice&) = delete;

    // True once the server answered (jack_wait, at most 10 s).
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    // True when the server, and so the plugin's threads, run in real time.
    bool realtime() const { return realtime_; }
    // SIGKILL: the server vanishes without a word to its clients. (Its slot in
    // JACK's registry is taken back at destruction.)
    void kill();

    static constexpr const char* kTitle = "ALSA: jackloop";

private:
    std::string name_, logPath_, failure_;
    bool ready_ = false, killed_ = false, realtime_ = false;
    std::vector<std::string> args_;
    ChildProcess server_;
    std::string savedServer_, savedAlsa_;
    bool hadServer_ = false, hadAlsa_ = false;
};

}  // namespace scopelab::testing
