#pragma once
// Helper processes of test fixtures (sound servers, their tools): started
// with their output appended to a log file, killed should the thread that
// started them die first, and stopped by PID.

#include <sys/types.h>

#include <string>
#include <vector>

namespace scopelab::testing {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `args` (args[0] looked up in PATH) with this process's
    // environment, stdout and stderr appended to `logPath`; `extraFd`, when
    // not negative, is handed on as the child's descriptor `childFd`.
    bool start(const std::vector<std::string>& args, const std::string& logPath, int extraFd = -1,
               int childFd = -1);
    // SIGTERM, then SIGKILL after `graceSeconds`; returns once it is reaped.
    void stop(double graceSeconds = 5.0);
    // SIGKILL at once (no goodbye to anyone), then reaped.
    void kill();
    // True while it has not exited (reaps it when it has).
    bool running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status (-1 when it could not run).
// Its standard output goes to `output` when given, stderr is dropped.
int runCommand(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace scopelab::testing
