/*
 * Forks and executes long-lived helpers, then polls or ends them, and separately runs one-shot
 * commands while collecting what they print. A successful start() leaves the child's pid in pid_;
 * running(), stop() and kill() act on it and reset it to -1 once the child is reaped, so a number
 * the kernel may since have reused is not signalled. runCommand() shares none of that state and
 * waits for its own child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace scopelab::testing {
namespace {

// The program's full path from PATH.
std::string findInPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t begin = 0;
    // The search clamps the last entry's end to the string's length: for "/a:/b" begin is 0, then
    // 3, then 6, which is past the length of 5 and ends the loop.
    while (begin <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', begin), dirs.size());
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return program;
}

// The pointers reach into the strings of `args`, which must stay alive and unchanged until the
// exec. The closing null marks the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& args, const std::string& logPath, int extraFd,
                         int childFd) {
    // A child that has exited but was not yet reaped still counts as started here, and the new
    // arguments are ignored.
    if (pid_ > 0) return true;
    std::vector<std::string> copy = args;
    copy[0] = findInPath(copy[0]);
    std::vector<char*> argv = argvOf(copy);
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls. The child dies with the thread that started
    // it (the test's), so a test that crashes or is killed by its timeout
    // leaves no server behind. It stays in the test's process group, so a
    // Ctrl-C ends it too.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        if (extraFd >= 0 && childFd >= 0) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand. A real duplicate starts without it.
            if (extraFd == childFd) {
                fcntl(childFd, F_SETFD, 0);
            } else {
                dup2(extraFd, childFd);
            }
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and the unflushed stdio buffers copied from the parent.
        _exit(127);
    }
    // True means the fork worked; a failed exec shows only later, as a child that has exited.
    return pid_ > 0;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop(double graceSeconds) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    int status = 0;
    // waitpid gives 0 while the child lives; its pid, or -1 on an error, ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int runCommand(const std::vector<std::string>& args, std::string* output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = argvOf(copy);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, read would never report the end of the output.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before the wait, since a child blocked on a full pipe would never exit.
    for (ssize_t n; spawned && (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(pipeFds[0]);
    if (!spawned) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = std::move(text);
    // A command ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace scopelab::testing
