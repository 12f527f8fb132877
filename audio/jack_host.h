#pragma once
// JACK through libjack: the devices a JACK server offers (the other clients'
// audio ports) and one client, "scopelab", whose process callback serves every
// open stream, input streams first, then output streams, so a block captured
// in a period can be played in the same period.
//
// The client's ports are a pool, one per direction ("in_<n>", "out_<n>"),
// that is registered while the client is inactive and kept for the client's
// life. A stream takes the lowest free ports of the pool and gives them back
// when it closes; its ports are then disconnected, never unregistered.
// libjack walks a client's port list on its notification thread whenever the
// graph changes (any client's connection does that) with no lock against
// registration, and the server reuses a freed port's slot while its
// real-time thread may still read the old connections; changing the ports of
// an active client is therefore never done. When a stream needs more ports
// than the pool has free, the client is deactivated (its process callback
// parked first: libjack cancels the real-time thread wherever it is when a
// client is deactivated or closed), the pool doubles, and
// the client is activated again with every running stream reconnected: a gap
// of a few periods for the other streams, rarer as the pool grows. The pool
// stops at kMaxPortsPerDirection; a stream past it is refused with a message.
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

#include "base/status.h"

namespace scopelab {

// What an open stream calls on JACK's threads.
class JackStreamSink {
public:
    virtual ~JackStreamSink() = default;
    // One period: `channels` port buffers of `frames` samples (captured ones
    // for an input stream, ones to fill for an output stream); `xrun` is true
    // on the first period after the server reported an xrun, for every
    // stream, and `countsXrun` for the first stream served in that period
    // only (an input, when one is open), so that one xrun is one dropout.
    virtual void jackPeriod(float* const* buffers, int channels, uint32_t frames, bool xrun, bool countsXrun) = 0;
    // The server went away under the stream (called once, on a JACK thread).
    virtual void jackServerLost() = 0;
};

// A client of the server with audio ports: for input, ports to capture from;
// for output, ports to play to.
struct JackDevice {
    std::string client;
    int channels = 0;
    double rate = 0;  // the server's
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
    // Takes up to two ports of the pool for the first ports of `deviceClient`,
    // not yet served nor connected. Fails when no server runs, the device
    // has no such ports, the pool is used up, or JACK refuses.
    Result<Stream*> open(bool input, const std::string& deviceClient, JackStreamSink* sink);
    // Starts serving the stream (activating the client on the first start)
    // and connects its ports to the device's; fails when JACK refuses.
    Status start(Stream* stream);
    // Stops serving the stream (returns once no callback can still use it),
    // disconnects its ports while its server runs, gives them back to the
    // pool, and frees it.
    void close(Stream* stream);

    // The open stream's rate and channel count, and whether its server has
    // gone away since it was opened.
    static double sampleRate(const Stream* stream);
    static int channels(const Stream* stream);
    // The stream's ports' latency range as the server states it (the most,
    // over its ports: capture latency for an input, playback for an
    // output), and the server's period, in frames; 0 when not known.
    static int64_t latency(const Stream* stream);
    static int64_t period(const Stream* stream);
    static bool lost(const Stream* stream);

    static constexpr const char* kHostTitle = "JACK Audio Connection Kit";
    static constexpr const char* kClientName = "scopelab";
    // The largest pool of either direction: half of the 768 ports JACK lets
    // a client have.
    static constexpr int kMaxPortsPerDirection = 384;

private:
    struct Client;
    // The live client, opening a new one when there is none or its server went.
    Result<Client*> client();
    // Gives `count` free ports of the stream's direction to the stream,
    // growing the pool where needed; fails when it cannot.
    Status takePorts(Stream* stream, int count);
    // Adds ports to the pool until it has `size`: with the client deactivated
    // around it when active, and the running streams reconnected after.
    Status growPool(Client* c, bool input, size_t size);
    // Connects the stream's ports to its device's.
    static Status connect(Client* c, const Stream* stream);

    std::unique_ptr<Client> client_;
    // Clients whose server went away: kept, as a late notice may still read them.
    std::vector<std::unique_ptr<Client>> retired_;
};

}  // namespace scopelab
