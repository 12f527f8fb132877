#pragma once
// A JACK server with the dummy backend for tests: started with a name of its
// own (so tests may run side by side and never meet a user's server), made the
// default server of this process, and stopped by its PID. It dies with the
// thread that started it, should that go first.
//
// A server asked to run in real time does so only where this process may use
// real-time scheduling (otherwise it runs as usual): a dummy driver thread
// without it wakes late whenever the machine is busy, and JACK reports each
// late wake-up as an xrun of every client.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace scopelab::testing {

class JackServer {
public:
    enum class Scheduling { Normal, RealtimeWhereAllowed };
    JackServer(int rate, int period, Scheduling scheduling = Scheduling::Normal);
    ~JackServer();
    // Stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it.
    void stop();
    // Kills the server at once (SIGKILL: no goodbye to its clients) and waits.
    void kill();
    // Stops the server's process (SIGSTOP): it stays, but answers no client
    // and runs no cycle until resume() (SIGCONT). stop() and kill() resume it first.
    void suspend();
    void resume();
    // Starts it again under the same name (after stop()); true once it answers.
    bool start();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // True once the server answered (jack_wait -w -t 10).
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    // True when the server was started with real-time scheduling.
    bool realtime() const { return realtime_; }
    // True when this process may give a thread real-time (FIFO) scheduling.
    static bool realtimeAllowed();

    // What the server logged about xruns since it started: wake-ups of its
    // own driver thread that came too late (the machine's doing), clients
    // still busy in the cycle right after such a wake-up (the server ran that
    // cycle at once to catch up), and clients that had not finished in time
    // on their own (the client's doing).
    struct XrunLog {
        long lateDriverWakeups = 0, clientsLateAfterThem = 0, clientsLateOnTheirOwn = 0;
    };
    XrunLog xrunLog() const;

    // jack_connect; true on success.
    bool connect(const std::string& from, const std::string& to) const;
    // jack_lsp -c: whether port `from` is connected to port `to`.
    bool connected(const std::string& from, const std::string& to) const;
    // jack_lsp -l: the most of a port's capture or playback latency range,
    // in frames; -1 when the port is not there.
    long long latency(const std::string& port, bool capture) const;
    // jack_lsp: every port's full name.
    std::vector<std::string> ports() const;

private:
    // Starts jackd under this name; true once it answers.
    bool launch();
    // True when the server's log has a line containing `text`.
    bool logSays(const std::string& text) const;

    static constexpr int kSlots = 4;
    std::string name_, logPath_;
    int slotLock_ = -1;
    int rate_, period_;
    ChildProcess server_;
    bool ready_ = false;
    bool realtime_ = false;
};

}  // namespace scopelab::testing
