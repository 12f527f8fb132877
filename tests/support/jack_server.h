#pragma once
// A JACK server with the dummy backend for tests: started with a name of its
// own (so tests may run side by side and never meet a user's server), made the
// default server of this process, and stopped by its PID.

#include <sys/types.h>

#include <string>
#include <vector>

namespace scopelab::testing {

class JackServer {
public:
    JackServer(int rate, int period);
    ~JackServer() { stop(); }
    // Stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it.
    void stop();
    // Starts it again under the same name (after stop()); true once it answers.
    bool start();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // True once the server answered (jack_wait -w -t 10).
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

    // jack_connect; true on success.
    bool connect(const std::string& from, const std::string& to) const;
    // jack_lsp: every port's full name.
    std::vector<std::string> ports() const;

private:
    std::string name_;
    int rate_, period_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace scopelab::testing
