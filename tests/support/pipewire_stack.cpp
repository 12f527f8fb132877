/*
 * Brings up a private D-Bus, pipewire and WirePlumber in a temporary folder and takes them down
 * again. The constructor saves the environment, writes the configuration and points the process at
 * the new folders before it calls start(), because the servers and every later pw-link find each
 * other through those variables. start() brings up the servers one after another, polling until
 * each step shows its result, then links the ports. A failure on the way goes through fail(),
 * which keeps the reason and stops whatever runs. The destructor stops the servers before it
 * restores the variables and deletes the folder.
 */
#include "tests/support/pipewire_stack.h"

#include "tests/support/alsa_plugin_pin.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef SCOPELAB_TEST_ALSA_DIR
#error "SCOPELAB_TEST_ALSA_DIR names the tests' ALSA configurations"
#endif

namespace scopelab::testing {
namespace {

using Clock = std::chrono::steady_clock;
// One budget for a whole start(): the bus address, the socket and the ports all wait against the
// same deadline.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// The two nodes, made by pipewire itself from its configuration.
constexpr const char* kNodes = R"(context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "test-sink" node.description = "Test Sink"
             media.class = "Audio/Sink" audio.position = [ FL FR ] object.linger = true } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "test-source" node.description = "Test Source"
             media.class = "Audio/Source/Virtual" audio.position = [ FL FR ] object.linger = true } }
]
)";

// Column 0 is the output port, column 1 the input port it feeds; start() waits for both columns
// and links row by row.
const char* const kLoopPorts[][2] = {{"test-sink:monitor_FL", "test-source:input_FL"},
                                     {"test-sink:monitor_FR", "test-source:input_FR"}};

// Variables through which a process finds a sound server, or its settings.
const char* const kVariables[] = {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                  "DBUS_SESSION_BUS_ADDRESS", "ALSA_CONFIG_PATH", "PIPEWIRE_RUNTIME_DIR",
                                  "PIPEWIRE_REMOTE", "PIPEWIRE_CONFIG_DIR"};

// Trailing spaces and carriage returns go and blank lines are dropped, but leading indentation
// stays, so callers search within a line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) result.push_back(line);
    }
    return result;
}

// True once a server listens on the Unix socket at `path`.
bool listening(const std::string& path) {
    // Connecting proves that a server accepts; a socket file alone could exist with nobody behind
    // it.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and the copy stops one byte short, so the path stays null-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Reads one line from `fd` until `deadline`; empty when none came.
std::string readLine(int fd, Clock::time_point deadline) {
    std::string line;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms: 0.4 ms left would round down to 0, and a negative timeout, possible if
        // the deadline passes after the loop's check, would make poll wait forever.
        if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        // End of file means that the writer has gone; a partial line is discarded.
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

std::string tail(const std::string& path, size_t bytes) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return text.size() > bytes ? "..." + text.substr(text.size() - bytes) : text;
}

}  // namespace

std::string PipeWireStack::alsaConfigPath() { return std::string(SCOPELAB_TEST_ALSA_DIR) + "/pipewire.conf"; }

PipeWireStack::PipeWireStack(const Setup& setup) {
    // Comes before the first early return, so the destructor can restore in every case. The flag
    // tells an unset variable from an empty one.
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        saved_.push_back({name, value ? value : "", value != nullptr});
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/scopelab-pipewire-XXXXXX";
    // mkdtemp fills in the pattern in place. On failure root_ stays empty, which start() and the
    // destructor check.
    if (!mkdtemp(pattern.data())) {
        fail("no temporary folder");
        return;
    }
    root_ = pattern;
    runtime_ = root_ + "/run";
    home_ = root_ + "/home";
    config_ = root_ + "/config";
    logPath_ = root_ + "/servers.log";
    namespace fs = std::filesystem;
    fs::create_directories(runtime_);
    // The XDG specification wants the runtime folder accessible to its owner only.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(home_);
    fs::create_directories(config_ + "/pipewire/pipewire.conf.d");
    const std::string confD = config_ + "/pipewire/pipewire.conf.d/";
    std::ofstream(confD + "scopelab-test-nodes.conf") << kNodes;
    // A rate of 48000 becomes both the default and the sole allowed rate; 0 writes no file.
    if (setup.graphRate > 0) {
        const std::string rate = std::to_string(setup.graphRate);
        std::ofstream(confD + "scopelab-test-rate.conf")
            << "context.properties = { default.clock.rate = " << rate << " default.clock.allowed-rates = [ " << rate
            << " ] }\n";
    }
    if (!setup.extraConfig.empty()) std::ofstream(confD + "scopelab-test-extra.conf") << setup.extraConfig;
    applyEnvironment();
    pinAlsaPlugin("libasound_module_pcm_pipewire.so");
    start();
}

PipeWireStack::~PipeWireStack() {
    stop();
    for (const SavedVariable& v : saved_) {
        if (v.set) {
            setenv(v.name.c_str(), v.value.c_str(), 1);
        } else {
            unsetenv(v.name.c_str());
        }
    }
    if (!root_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

void PipeWireStack::applyEnvironment() {
    // Clears all of them first, since the PIPEWIRE_ ones are not set again below and would lead
    // clients elsewhere.
    for (const char* name : kVariables) unsetenv(name);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ + "/.local/state").c_str(), 1);
    // Must match the address start() gives to dbus-daemon.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime_ + "/bus").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", alsaConfigPath().c_str(), 1);
}

bool PipeWireStack::fail(const std::string& what) {
    failure_ = "private PipeWire: " + what;
    // Before the folder exists there is no log to quote.
    if (!logPath_.empty()) failure_ += "\n--- servers' log:\n" + tail(logPath_, 3000);
    stop();
    return false;
}

bool PipeWireStack::start() {
    if (ready_) return true;
    // Checked before failure_ is cleared, so the constructor's reason survives.
    if (root_.empty()) return false;
    failure_.clear();
    const auto deadline = Clock::now() + kStartTimeout;

    // The session bus: dbus-daemon prints its address once it listens.
    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) return fail("no pipe");
    const bool busStarted = dbus_.start({"dbus-daemon", "--session", "--nofork", "--nosyslog",
                                         "--address=unix:path=" + runtime_ + "/bus", "--print-address=3"},
                                        logPath_, address[1], 3);
    // With the parent's write end closed, a daemon that dies gives end of file at once instead of
    // using up the deadline.
    close(address[1]);
    const std::string busAddress = busStarted ? readLine(address[0], deadline) : "";
    close(address[0]);
    if (busAddress.empty()) return fail("dbus-daemon did not start");

    if (!pipewire_.start({"pipewire"}, logPath_)) return fail("pipewire is not installed");
    const std::string socket = runtime_ + "/pipewire-0";
    while (!listening(socket)) {
        // Checked on each round, so a crash is reported without waiting for the timeout.
        if (!pipewire_.running()) return fail("pipewire exited");
        if (Clock::now() > deadline) return fail("pipewire does not listen on " + socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // WirePlumber gives the nodes their ports.
    if (!wireplumber_.start({"wireplumber"}, logPath_)) return fail("wireplumber is not installed");
    const auto hasAll = [](const std::vector<std::string>& have, int end) {
        return std::all_of(std::begin(kLoopPorts), std::end(kLoopPorts), [&](const auto& pair) {
            return std::find(have.begin(), have.end(), pair[end]) != have.end();
        });
    };
    // A failed pw-link yields an empty list, which counts as not ready yet.
    while (!hasAll(ports(true), 0) || !hasAll(ports(false), 1)) {
        if (!wireplumber_.running()) return fail("wireplumber exited");
        if (Clock::now() > deadline) return fail("the test nodes got no ports");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const auto& pair : kLoopPorts) {
        if (runCommand({"pw-link", pair[0], pair[1]}) != 0) {
            return fail(std::string("pw-link ") + pair[0] + " " + pair[1] + " failed");
        }
    }
    ready_ = true;
    return true;
}

void PipeWireStack::stop() {
    wireplumber_.stop();
    pipewire_.stop();
    dbus_.stop();
    ready_ = false;
}

void PipeWireStack::kill() {
    // Comes before stop(), which would end WirePlumber first and pipewire in an orderly way.
    pipewire_.kill();
    stop();
}

std::vector<std::string> PipeWireStack::ports(bool outputs) const {
    std::string out;
    if (runCommand({"pw-link", outputs ? "-o" : "-i"}, &out) != 0) return {};
    return lines(out);
}

std::vector<std::string> PipeWireStack::links() const {
    std::string out;
    if (runCommand({"pw-link", "-l"}, &out) != 0) return {};
    std::vector<std::string> result;
    std::string from;
    for (const std::string& line : lines(out)) {
        const size_t arrow = line.find("|-> ");
        if (arrow == std::string::npos) {
            // A heading line names the port for the arrows below it. An incoming arrow clears the
            // name, as the same link is listed under its output port: "test-sink:monitor_FL"
            // followed by "|-> test-source:input_FL" gives one entry.
            from = line.find("|<- ") == std::string::npos ? line : "";
        } else if (!from.empty()) {
            result.push_back(from + " -> " + line.substr(arrow + 4));
        }
    }
    return result;
}

}  // namespace scopelab::testing
