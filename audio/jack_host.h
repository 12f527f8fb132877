#pragma once
// JACK through libjack: the devices a JACK server offers (the other clients'
// audio ports) and one client, "scopelab", whose process callback serves every
// open stream, input streams first, then output streams, so a block captured
// in a period can be played in the same period.
//
// A server that goes away takes its client with it; the next scan or stream
// opens a new client, so a server that comes back is used again without a
// restart of the program.
//
// Thread safety: everything but the two callbacks belongs to the GUI thread.
// The process callback (JACK's real-time thread) and the shutdown notice
// (a JACK notification thread) read only atomics and the streams they point
// to; close() waits until neither can still be using the stream it removes.
// The callbacks never lock, allocate or wait.

#include <jack/jack.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scopelab {

// What an open stream calls on JACK's threads.
class JackStreamSink {
public:
    virtual ~JackStreamSink() = default;
    // One period: `channels` port buffers of `frames` samples (captured ones
    // for an input stream, ones to fill for an output stream); `xrun` is true
    // on the first period after the server reported an xrun.
    virtual void jackPeriod(float* const* buffers, int channels, uint32_t frames, bool xrun) = 0;
    // The server went away under the stream (called once, on a JACK thread).
    virtual void jackServerLost() = 0;
};

// A client of the server with audio ports: for input, ports to capture from;
// for output, ports to play to.
struct JackDevice {
    std::string client;
    int channels = 0;
};

class JackHost {
public:
    JackHost();
    ~JackHost();
    JackHost(const JackHost&) = delete;
    JackHost& operator=(const JackHost&) = delete;

    // The devices of the running server (none when no server runs).
    std::vector<JackDevice> scan(bool input);

    struct Stream;
    // Registers up to two ports for the first ports of `deviceClient`, not yet
    // served nor connected. Null with `error` set when no server runs, the
    // device has no such ports, or JACK refuses.
    Stream* open(bool input, const std::string& deviceClient, JackStreamSink* sink, std::string& error);
    // Starts serving the stream and connects its ports to the device's;
    // false with `error` set when JACK refuses a connection.
    bool start(Stream* stream, std::string& error);
    // Stops serving the stream (returns once no callback can still use it),
    // unregisters its ports while its server runs, and frees it.
    void close(Stream* stream);

    // The open stream's rate and channel count, and whether its server has
    // gone away since it was opened.
    static double sampleRate(const Stream* stream);
    static int channels(const Stream* stream);
    static bool lost(const Stream* stream);

    static constexpr const char* kHostTitle = "JACK Audio Connection Kit";
    static constexpr const char* kClientName = "scopelab";

private:
    struct Client;
    // The live client, opening a new one when there is none or its server went.
    Client* client(std::string& error);
    // Unregisters the stream's ports and frees their numbers.
    static void releasePorts(Stream* stream);

    std::unique_ptr<Client> client_;
    // Clients whose server went away: kept, as a late notice may still read them.
    std::vector<std::unique_ptr<Client>> retired_;
};

}  // namespace scopelab
