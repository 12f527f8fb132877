#include "tests/support/jack_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace scopelab::testing {
namespace {

int runQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

bool JackServer::realtimeAllowed() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

JackServer::JackServer(int rate, int period, Scheduling scheduling)
    : rate_(rate), period_(period), realtime_(scheduling == Scheduling::RealtimeWhereAllowed && realtimeAllowed()) {
    static int serial = 0;
    name_ = "scopelab-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const char* tmp = std::getenv("TMPDIR");
    logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
    start();
}

JackServer::~JackServer() {
    stop();
    std::remove(logPath_.c_str());
}

JackServer::XrunLog JackServer::xrunLog() const {
    XrunLog log;
    std::ifstream in(logPath_);
    bool afterLateWakeup = false;
    for (std::string line; std::getline(in, line);) {
        const auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
        if (has("JackTimedDriver::Process XRun")) {
            ++log.lateDriverWakeups;
            afterLateWakeup = true;
        } else if (has("JackEngine::XRun: client = ") && has("was not finished")) {
            ++(afterLateWakeup ? log.clientsLateAfterThem : log.clientsLateOnTheirOwn);
        } else if (!has("Process error")) {
            afterLateWakeup = false;
        }
    }
    return log;
}

bool JackServer::start() {
    if (pid_ > 0) return ready_;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string r = std::to_string(rate_), p = std::to_string(period_);
    std::vector<std::string> args = {"jackd", realtime_ ? "--realtime" : "--no-realtime",
                                     "-n",    name_, "-d", "dummy", "-r", r, "-p", p};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) return false;
    ready_ = runQuiet("jack_wait -w -t 10") == 0;
    return ready_;
}

void JackServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ready_ = false;
}

void JackServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    ready_ = false;
}

bool JackServer::connect(const std::string& from, const std::string& to) const {
    return runQuiet("jack_connect '" + from + "' '" + to + "'") == 0;
}

std::vector<std::string> JackServer::ports() const {
    std::vector<std::string> result;
    FILE* pipe = popen("jack_lsp 2>/dev/null", "r");
    if (!pipe) return result;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) result.push_back(s);
    }
    pclose(pipe);
    return result;
}

}  // namespace scopelab::testing
