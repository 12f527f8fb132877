#pragma once
// A private, headless PipeWire for tests: its own runtime, home and
// configuration folders (so it never meets a user's server, and runs side by
// side with other tests' stacks), a D-Bus session bus, pipewire and
// WirePlumber, with two null-audio-sink nodes wired into a loop:
//
//   "Test Sink" (test-sink, Audio/Sink): monitor_FL/FR --> input_FL/FR of
//   "Test Source" (test-source, Audio/Source/Virtual): capture_FL/FR
//
// What plays into the sink comes back from the source. While it exists the
// stack is this process's PipeWire: XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME,
// DBUS_SESSION_BUS_ADDRESS and ALSA_CONFIG_PATH (an ALSA configuration whose
// "pipewire" and "default" devices are PipeWire's ALSA plugin on these nodes)
// point at it; they are put back at destruction.
//
// A Setup can fix the graph's rate (the clock runs at it and at no other, so
// a client at that rate is never resampled) and add configuration of its own
// (pipewire.conf.d text: further nodes or modules, loaded into the server).
//
// Thread safety: one thread (the test's).

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace scopelab::testing {

class PipeWireStack {
public:
    struct Setup {
        int graphRate = 0;       // 0: PipeWire's own default
        std::string extraConfig;  // more pipewire.conf.d text, or none
    };

    // Makes the folders and starts the stack (see ready()).
    PipeWireStack() : PipeWireStack(Setup{}) {}
    explicit PipeWireStack(const Setup& setup);
    ~PipeWireStack();
    PipeWireStack(const PipeWireStack&) = delete;
    PipeWireStack& operator=(const PipeWireStack&) = delete;

    // Starts D-Bus, pipewire and WirePlumber, waits (at most 10 s) for the
    // nodes' ports and links the loop; true once it is linked. After a
    // failure, failure() says what was missing and what the servers logged.
    bool start();
    // Stops WirePlumber, pipewire and D-Bus, in that order, each by its PID.
    void stop();
    // Kills pipewire at once (SIGKILL), as a crash would, then stops the rest.
    void kill();

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const std::string& runtimeDir() const { return runtime_; }

    // pw-link -o (output ports) or -i (input ports).
    std::vector<std::string> ports(bool outputs) const;
    // pw-link -l: every link, as "from -> to".
    std::vector<std::string> links() const;

    // The ALSA configuration the stack puts in force.
    static std::string alsaConfigPath();

private:
    void applyEnvironment();
    bool fail(const std::string& what);

    std::string root_, runtime_, home_, config_, logPath_;
    std::string failure_;
    bool ready_ = false;
    ChildProcess dbus_, pipewire_, wireplumber_;
    struct SavedVariable {
        std::string name, value;
        bool set = false;
    };
    std::vector<SavedVariable> saved_;
};

}  // namespace scopelab::testing
