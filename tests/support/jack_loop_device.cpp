/*
 * Builds a loopback sound device by pointing this process's environment at a private JACK server,
 * starting that server and waiting for it to answer. Destruction stops the server before putting
 * the saved variables back. A failed start leaves ready_ false and the reason in failure_.
 */
#include "tests/support/jack_loop_device.h"

#include "tests/support/alsa_plugin_pin.h"
#include "tests/support/jack_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef SCOPELAB_TEST_ALSA_DIR
#error "SCOPELAB_TEST_ALSA_DIR names the tests' ALSA configurations"
#endif

namespace scopelab::testing {

JackLoopDevice::JackLoopDevice(int rate, int period) {
    static int serial = 0;
    // The pid separates test processes and the serial separates devices within one: process 1234
    // gets "scopelab-jackloop-1234-0", then "scopelab-jackloop-1234-1".
    name_ = "scopelab-jackloop-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const char* tmp = std::getenv("TMPDIR");
    logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
    // The flag tells a variable that was unset from one that was empty, so the destructor can
    // restore either state.
    if (const char* v = std::getenv("JACK_DEFAULT_SERVER")) savedServer_ = v, hadServer_ = true;
    if (const char* v = std::getenv("ALSA_CONFIG_PATH")) savedAlsa_ = v, hadAlsa_ = true;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("ALSA_CONFIG_PATH", SCOPELAB_TEST_ALSA_DIR "/jackloop.conf", 1);
    pinAlsaPlugin("libasound_module_pcm_jack.so");
    realtime_ = JackServer::realtimeAllowed();
    args_ = {"jackd", realtime_ ? "--realtime" : "--no-realtime", "-n", name_, "-L", "2", "-d", "dummy",
             "-r", std::to_string(rate), "-p", std::to_string(period)};
    if (!server_.start(args_, logPath_)) {
        failure_ = "jackd is not installed";
        return;
    }
    // jack_wait is given no server name; it inherits JACK_DEFAULT_SERVER, which must therefore be
    // set by now.
    ready_ = runCommand({"jack_wait", "-w", "-t", "10"}) == 0;
    if (!ready_) {
        std::ifstream in(logPath_);
        std::stringstream log;
        log << in.rdbuf();
        failure_ = "the JACK loopback server did not start:\n" + log.str();
    }
}

JackLoopDevice::~JackLoopDevice() {
    // A killed server leaves its slot in JACK's registry of servers (eight
    // in all, per user and machine), which only a server of the same name
    // takes back: one is started under it and stopped properly.
    if (killed_ && server_.start(args_, logPath_)) runCommand({"jack_wait", "-w", "-t", "10"});
    server_.stop();
    std::remove(logPath_.c_str());
    // Each device restores what it found, so overlapping devices must be destroyed in reverse
    // order of creation.
    if (hadServer_) setenv("JACK_DEFAULT_SERVER", savedServer_.c_str(), 1); else unsetenv("JACK_DEFAULT_SERVER");
    if (hadAlsa_) setenv("ALSA_CONFIG_PATH", savedAlsa_.c_str(), 1); else unsetenv("ALSA_CONFIG_PATH");
}

void JackLoopDevice::kill() {
    server_.kill();
    ready_ = false;
    // Makes the destructor start the server once more under the same name.
    killed_ = true;
}

}  // namespace scopelab::testing
