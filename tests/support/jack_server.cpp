#include "tests/support/jack_server.h"

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace scopelab::testing {
namespace {

std::string slotLockPath(int slot) { return "/tmp/scopelab-jack-test-slot-" + std::to_string(slot) + ".lock"; }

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
    // JACK keeps a machine-wide table of eight servers and frees the entry of
    // a server that died without a goodbye only when a server of the same
    // name starts. So the names are a few slots, each held by a lock for the
    // server's life: a crashed test's slot is taken again, and its entry
    // reclaimed, by the next test rather than lost for good.
    static int serial = 0;
    const int first = serial++;
    for (int i = 0; i < kSlots && slotLock_ < 0; ++i) {
        const int slot = (first + i) % kSlots;
        const int fd = open(slotLockPath(slot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        // Every slot busy: wait for the last one tried.
        if (flock(fd, i + 1 < kSlots ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) {
            slotLock_ = fd;
            name_ = "scopelab-test-" + std::to_string(slot);
        } else {
            ::close(fd);
        }
    }
    if (slotLock_ < 0) name_ = "scopelab-test-" + std::to_string(getpid()) + "-" + std::to_string(first);
    const char* tmp = std::getenv("TMPDIR");
    logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
    std::remove(logPath_.c_str());  // a crashed run's, under the same name
    start();
}

JackServer::~JackServer() {
    stop();
    std::remove(logPath_.c_str());
    if (slotLock_ >= 0) ::close(slotLock_);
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

namespace {

// JACK keeps one table of eight servers for the whole machine and frees the
// entry of a server that died without a goodbye only when a server of the
// same name starts. Test servers of runs that crashed or were killed can so
// fill it ("Too many servers already active"). Each such entry of a test
// server (a socket of that name left in /dev/shm that nothing answers on) is
// taken back by starting and stopping a server of its name.
void reclaimStaleTestServers(const std::string& own) {
    const std::regex socketName("jack_(scopelab-test-[0-9-]+)_" + std::to_string(getuid()) + "_0");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, socketName) || m[1] == own) continue;
        const std::string name = m[1];
        // Never a name a live test may be starting a server under: a slot
        // whose lock is held, or the name of a running test process.
        int slotLock = -1;
        if (const size_t dash = name.find('-', 14); dash == std::string::npos) {
            slotLock = open(slotLockPath(std::stoi(name.substr(14))).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (slotLock < 0 || flock(slotLock, LOCK_EX | LOCK_NB) != 0) {
                if (slotLock >= 0) ::close(slotLock);
                continue;
            }
        } else if (::kill(static_cast<pid_t>(std::stol(name.substr(14, dash - 14))), 0) == 0) {
            continue;
        }
        runQuiet("env JACK_DEFAULT_SERVER=" + name + " jack_wait -c 2>/dev/null | grep -qx 'not running' && "
                 "{ jackd --no-realtime -n " + name + " -d dummy & p=$!; env JACK_DEFAULT_SERVER=" + name +
                 " jack_wait -w -t 5; kill $p; wait $p; }");
        if (slotLock >= 0) ::close(slotLock);
    }
}

}  // namespace

bool JackServer::start() {
    if (server_.pid() > 0) return ready_;
    if (launch()) return true;
    if (logSays("Too many servers already active")) {
        std::fprintf(stderr, "JACK's table of servers is full: taking back the entries of dead test servers\n");
        stop();
        reclaimStaleTestServers(name_);
        if (launch()) return true;
    }
    // Why, from the server's own words.
    std::ifstream log(logPath_);
    std::fprintf(stderr, "JACK server %s did not start; its log:\n", name_.c_str());
    for (std::string line; std::getline(log, line);) std::fprintf(stderr, "  %s\n", line.c_str());
    return false;
}

bool JackServer::logSays(const std::string& text) const {
    std::ifstream log(logPath_);
    for (std::string line; std::getline(log, line);) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

bool JackServer::launch() {
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string r = std::to_string(rate_), p = std::to_string(period_);
    const std::vector<std::string> args = {"jackd", realtime_ ? "--realtime" : "--no-realtime",
                                     "-n",    name_, "-d", "dummy", "-r", r, "-p", p};
    // The server holds the slot's lock too, so the slot stays taken until
    // the server itself is gone: after a test crashes, its server dies of
    // the death signal a moment later, and a test that took the slot at once
    // would find the name "already active".
    if (!server_.start(args, logPath_, slotLock_, slotLock_)) return false;
    ready_ = runQuiet("jack_wait -w -t 10") == 0;
    return ready_;
}

void JackServer::suspend() {
    if (server_.pid() > 0) ::kill(server_.pid(), SIGSTOP);
}

void JackServer::resume() {
    if (server_.pid() > 0) ::kill(server_.pid(), SIGCONT);
}

void JackServer::kill() {
    resume();
    server_.kill();
    ready_ = false;
}

void JackServer::stop() {
    resume();
    server_.stop(5.0);
    ready_ = false;
}

bool JackServer::connect(const std::string& from, const std::string& to) const {
    return runQuiet("jack_connect '" + from + "' '" + to + "'") == 0;
}

bool JackServer::connected(const std::string& from, const std::string& to) const {
    FILE* pipe = popen(("jack_lsp -c '" + from + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // Connections are the indented lines under the port's own.
        if (s.size() > 3 && s.compare(0, 3, "   ") == 0 && s.substr(3) == to) found = true;
    }
    pclose(pipe);
    return found;
}

long long JackServer::latency(const std::string& port, bool capture) const {
    FILE* pipe = popen(("jack_lsp -l '" + port + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    // "\tport capture latency = [ 512 512 ] frames" under the port's own line.
    const std::string head = std::string("\tport ") + (capture ? "capture" : "playback") + " latency = [ ";
    long long most = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string s(line);
        if (s.compare(0, head.size(), head) != 0) continue;
        long long low = 0, high = 0;
        if (std::sscanf(s.c_str() + head.size(), "%lld %lld", &low, &high) == 2) most = high;
    }
    pclose(pipe);
    return most;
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
