// The JACK client, its port pool and its process callback are one concern
// (their invariants hold only together), so they stay in one file.

#include "audio/jack_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "base/call_sequence.h"

namespace scopelab {
namespace {

constexpr int kMaxChannels = 2;

// Waits (GUI thread) while `busy` holds, up to two seconds; false if it
// still holds then.
template <class Busy>
bool waitWhile(Busy busy) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (busy()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace

struct JackHost::Stream {
    Client* owner = nullptr;
    bool input = false;
    int channels = 0;
    double rate = 0;
    std::array<jack_port_t*, kMaxChannels> ports{};
    std::array<size_t, kMaxChannels> numbers{};  // "in_<n>" or "out_<n>": the pool's index
    std::vector<std::string> targets;  // the device's ports, one per channel
    JackStreamSink* sink = nullptr;
};

struct JackHost::Client {
    // The streams served, as one list that the GUI thread replaces whole (a
    // card that is dropped while running goes on running, so there is no
    // fixed number of them), and the pool's output ports that no served
    // stream fills: they play silence, as a port the user connected by hand
    // would otherwise repeat its last period.
    struct StreamList {
        std::vector<Stream*> streams;
        std::vector<jack_port_t*> idleOutputs;
    };
    // One direction's ports, registered once; `used` marks those a stream holds.
    struct PortPool {
        std::vector<jack_port_t*> ports;
        std::vector<bool> used;
        size_t free() const { return static_cast<size_t>(std::count(used.begin(), used.end(), false)); }
    };

    ~Client() { delete list.load(); }
    // Publishes `streams` (with the idle outputs that follow from them) in
    // place of the current list and frees that once no callback can still be
    // reading it; false (the old list kept) when a callback stayed inside it
    // for seconds.
    bool replaceList(std::vector<Stream*> streams);
    // Waits (up to two seconds) until no callback runs; false if one still does.
    bool waitUntilIdle() const;
    // Deactivates the client; true once no callback of ours can be running.
    bool deactivate();
    PortPool& pool(bool input) { return input ? inputs : outputs; }

    jack_client_t* handle = nullptr;
    bool active = false;
    PortPool inputs, outputs;
    std::atomic<StreamList*> list{new StreamList};
    std::atomic<bool> gone{false};
    std::atomic<bool> xrun{false};
    // Set while a callback may hold a stream pointer; close() waits on them.
    // JACK may deliver the notice from two of its threads at once, so the
    // notices under way are counted.
    std::atomic<bool> inPeriod{false};
    // Set while the client is being deactivated: periods return at once.
    std::atomic<bool> parked{false};
    std::atomic<int> inNotice{0};
    std::atomic<uint64_t> periods{0};
    // The periods never overlap, though an activation after a deactivation
    // runs them on a new thread: what they use of the streams belongs to
    // the client's periods, not to one thread.
    contracts::CallSequence periodCalls;

    static int process(jack_nframes_t frames, void* self);
    static void shutdown(void* self);
    static int xrunNotice(void* self);
};

// ------------------------------------------------------------ JACK threads

int JackHost::Client::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<Client*>(self);
    // Both flags sequentially consistent: either deactivate() sees this
    // period under way, or this period sees the callback parked.
    c->inPeriod.store(true);
    if (c->parked.load()) {
        c->inPeriod.store(false);
        return 0;
    }
    std::optional<contracts::CallSequence::Scope> inSequence(std::in_place, c->periodCalls);
    const bool xrun = c->xrun.exchange(false);
    bool counted = false;
    const StreamList* list = c->list.load();
    for (const bool inputs : {true, false}) {
        for (Stream* s : list->streams) {
            if (s->input != inputs) continue;
            float* buffers[kMaxChannels] = {nullptr, nullptr};
            for (int ch = 0; ch < s->channels; ++ch) {
                buffers[ch] = static_cast<float*>(jack_port_get_buffer(s->ports[static_cast<size_t>(ch)], frames));
            }
            s->sink->jackPeriod(buffers, s->channels, frames, xrun, xrun && !counted);
            counted = true;
        }
    }
    for (jack_port_t* port : list->idleOutputs) {
        std::fill_n(static_cast<float*>(jack_port_get_buffer(port, frames)), frames, 0.0f);
    }
    c->periods.fetch_add(1);
    // Out of the sequence before the period is marked over: another thread may begin the next.
    inSequence.reset();
    c->inPeriod.store(false);
    return 0;
}

void JackHost::Client::shutdown(void* self) {
    auto* c = static_cast<Client*>(self);
    c->inNotice.fetch_add(1);
    if (!c->gone.exchange(true)) {
        for (Stream* s : c->list.load()->streams) s->sink->jackServerLost();
    }
    c->inNotice.fetch_sub(1);
}

int JackHost::Client::xrunNotice(void* self) {
    static_cast<Client*>(self)->xrun.store(true);
    return 0;
}

// -------------------------------------------------------------- GUI thread

bool JackHost::Client::waitUntilIdle() const {
    return waitWhile([&] { return inPeriod.load() || inNotice.load() > 0; });
}

bool JackHost::Client::replaceList(std::vector<Stream*> streams) {
    auto next = std::make_unique<StreamList>();
    next->streams = std::move(streams);
    for (size_t i = 0; i < outputs.ports.size(); ++i) {
        const bool served = std::any_of(next->streams.begin(), next->streams.end(), [&](const Stream* s) {
            return !s->input && std::find(s->numbers.begin(), s->numbers.begin() + s->channels, i) !=
                                    s->numbers.begin() + s->channels;
        });
        if (!served) next->idleOutputs.push_back(outputs.ports[i]);
    }
    StreamList* old = list.exchange(next.release());
    // A callback that picked up the old list is still inside the period (or
    // the notice) that did; wait for that to end. Periods end on a server
    // that went away too, so the wait is at most a period.
    const uint64_t seen = periods.load();
    // Freeing what a stuck callback reads would be worse than keeping it.
    if (!waitWhile([&] { return (inPeriod.load() && periods.load() == seen) || inNotice.load() > 0; })) return false;
    delete old;
    return true;
}

bool JackHost::Client::deactivate() {
    // libjack cancels the real-time thread of a client with a process
    // callback when it deactivates it (asynchronously, wherever the thread
    // is) and joins it. Cancelled inside our callback, the thread's unwinding
    // ends the program, so the callback is parked first: from here on a
    // period returns at once, and the one under way is waited out. The
    // thread is then in libjack's wait for the next period, where JACK
    // expects to cancel it.
    parked.store(true);
    const bool idle = waitWhile([&] { return inPeriod.load(); });
    if (idle) {
        jack_deactivate(handle);
        active = false;
    }
    parked.store(false);
    return idle;
}

JackHost::JackHost() = default;

// jack_client_close cancels the client's threads wherever they are, so it
// is called only while none of them runs a callback of ours: a notice cut
// off inside the message line's lock would leave it locked for good. A
// client whose callbacks do not end is left open.
JackHost::~JackHost() {
    if (!client_) return;
    if (!client_->gone.load() && client_->active) client_->deactivate();
    // Closing deactivates too (cancelling the real-time thread): no period
    // of ours may be under way then.
    client_->parked.store(true);
    if (client_->waitUntilIdle()) jack_client_close(client_->handle);
}

Result<JackHost::Client*> JackHost::client() {
    if (client_ && client_->gone.load()) {
        // Its server is gone: closing only frees the client's side.
        client_->parked.store(true);
        if (client_->waitUntilIdle()) jack_client_close(client_->handle);
        retired_.push_back(std::move(client_));
    }
    if (client_) return client_.get();
    auto c = std::make_unique<Client>();
    jack_status_t status{};
    c->handle = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!c->handle) return Status::failure("the JACK server is not running");
    jack_on_shutdown(c->handle, &Client::shutdown, c.get());
    jack_set_xrun_callback(c->handle, &Client::xrunNotice, c.get());
    jack_set_process_callback(c->handle, &Client::process, c.get());
    // Activated by the first start(), once the first streams' ports are in
    // the pool.
    client_ = std::move(c);
    return client_.get();
}

std::vector<JackDevice> JackHost::scan(bool input) {
    std::vector<JackDevice> devices;
    const Result<Client*> live = client();
    if (!live.ok()) return devices;
    Client* c = *live;
    // Capture comes from other clients' output ports; playback goes to their
    // input ports.
    const char** ports = jack_get_ports(c->handle, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsOutput : JackPortIsInput);
    if (!ports) return devices;
    const std::string own = jack_get_client_name(c->handle);
    for (const char** p = ports; *p; ++p) {
        const std::string name = *p;
        const size_t colon = name.find(':');
        if (colon == std::string::npos) continue;
        const std::string owner = name.substr(0, colon);
        if (owner == own) continue;
        auto d = std::find_if(devices.begin(), devices.end(), [&](const JackDevice& x) { return x.client == owner; });
        if (d == devices.end()) {
            devices.push_back({owner, 1, static_cast<double>(jack_get_sample_rate(c->handle))});
        } else {
            ++d->channels;
        }
    }
    jack_free(ports);
    return devices;
}

Result<JackHost::Stream*> JackHost::open(bool input, const std::string& deviceClient, JackStreamSink* sink) {
    const Result<Client*> live = client();
    if (!live.ok()) return live.status();
    Client* c = *live;
    auto s = std::make_unique<Stream>();
    s->owner = c;
    s->input = input;
    s->sink = sink;
    s->rate = jack_get_sample_rate(c->handle);
    if (const char** ports = jack_get_ports(c->handle, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            input ? JackPortIsOutput : JackPortIsInput)) {
        for (const char** p = ports; *p && s->targets.size() < kMaxChannels; ++p) {
            const std::string name = *p;
            if (name.size() > deviceClient.size() && name.compare(0, deviceClient.size(), deviceClient) == 0 &&
                name[deviceClient.size()] == ':')
                s->targets.push_back(name);
        }
        jack_free(ports);
    }
    if (s->targets.empty()) return Status::failure("no such JACK client");
    if (Status taken = takePorts(s.get(), static_cast<int>(s->targets.size())); !taken.ok()) return taken;
    return s.release();
}

Status JackHost::takePorts(Stream* s, int count) {
    Client* c = s->owner;
    Client::PortPool& pool = c->pool(s->input);
    const auto needed = static_cast<size_t>(count);
    if (pool.free() < needed) {
        const size_t inUse = pool.used.size() - pool.free();
        // Doubling, so that a client with many streams is rarely deactivated
        // to grow; never past the limit.
        const auto limit = static_cast<size_t>(kMaxPortsPerDirection);
        const size_t size = std::min(std::max({inUse + needed, 2 * pool.ports.size(), size_t{2}}), limit);
        if (size - inUse < needed) {
            return Status::failure("too many JACK streams are open (" + std::to_string(inUse) +
                                   (s->input ? " input" : " output") + " ports in use)");
        }
        if (Status grown = growPool(c, s->input, size); !grown.ok()) return grown;
    }
    for (size_t i = 0; i < pool.used.size() && s->channels < count; ++i) {
        if (pool.used[i]) continue;
        pool.used[i] = true;
        s->ports[static_cast<size_t>(s->channels)] = pool.ports[i];
        s->numbers[static_cast<size_t>(s->channels)] = i;
        ++s->channels;
    }
    return {};
}

Status JackHost::growPool(Client* c, bool input, size_t size) {
    const bool wasActive = c->active;
    if (wasActive && !c->deactivate()) return Status::failure("the JACK client did not stop to add ports");
    Client::PortPool& pool = c->pool(input);
    const char* prefix = input ? "in_" : "out_";
    const unsigned long flags = input ? JackPortIsInput : JackPortIsOutput;
    bool registered = true;
    while (pool.ports.size() < size) {
        const std::string name = prefix + std::to_string(pool.ports.size());
        jack_port_t* port = jack_port_register(c->handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (!port) {
            registered = false;
            break;
        }
        pool.ports.push_back(port);
        pool.used.push_back(false);
    }
    // The new outputs play silence until a stream takes them.
    c->replaceList(c->list.load()->streams);
    if (wasActive) {
        if (jack_activate(c->handle) != 0) return Status::failure("the JACK server refused to run the client");
        c->active = true;
        // Deactivating disconnected every port; the running streams get
        // their connections back; one that fails is that stream's device's
        // trouble, not the opening stream's, and is not reported here.
        for (const Stream* other : c->list.load()->streams) (void)connect(c, other);
    }
    if (!registered) return Status::failure("the JACK server refused to register the ports");
    return {};
}

Status JackHost::connect(Client* c, const Stream* s) {
    for (int ch = 0; ch < s->channels; ++ch) {
        const char* own = jack_port_name(s->ports[static_cast<size_t>(ch)]);
        const std::string& target = s->targets[static_cast<size_t>(ch)];
        const int r = s->input ? jack_connect(c->handle, target.c_str(), own) : jack_connect(c->handle, own, target.c_str());
        if (r != 0 && r != EEXIST) return Status::failure("cannot connect to " + target);
    }
    return {};
}

Status JackHost::start(Stream* s) {
    Client* c = s->owner;
    if (c->gone.load() || c != client_.get()) return Status::failure("the JACK server is not running");
    std::vector<Stream*> streams = c->list.load()->streams;
    streams.push_back(s);
    c->replaceList(std::move(streams));
    if (!c->active) {
        if (jack_activate(c->handle) != 0) return Status::failure("the JACK server refused to run the client");
        c->active = true;
    }
    // A server that went while the list was replaced sent its notice to the
    // streams before this one.
    if (c->gone.load()) return Status::failure("the JACK server is not running");
    return connect(c, s);
}

void JackHost::close(Stream* s) {
    if (!s) return;
    Client* c = s->owner;
    const std::vector<Stream*>& current = c->list.load()->streams;
    bool unused = true;
    if (std::find(current.begin(), current.end(), s) != current.end()) {
        std::vector<Stream*> next;
        for (Stream* other : current) {
            if (other != s) next.push_back(other);
        }
        unused = c->replaceList(std::move(next));
    }
    // A callback stuck in the stream keeps it, ports included.
    if (!unused) return;
    if (c == client_.get()) {
        // The ports play silence from here on (they are idle in the list
        // now) and go back to the pool, disconnected while the server runs.
        Client::PortPool& pool = c->pool(s->input);
        for (size_t ch = 0; ch < static_cast<size_t>(s->channels); ++ch) {
            if (!c->gone.load()) jack_port_disconnect(c->handle, s->ports[ch]);
            pool.used[s->numbers[ch]] = false;
        }
    }
    delete s;
}

double JackHost::sampleRate(const Stream* s) { return s->rate; }
int JackHost::channels(const Stream* s) { return s->channels; }

int64_t JackHost::latency(const Stream* s) {
    jack_latency_range_t most{0, 0};
    for (int ch = 0; ch < s->channels; ++ch) {
        jack_latency_range_t range{0, 0};
        jack_port_get_latency_range(s->ports[static_cast<size_t>(ch)],
                                    s->input ? JackCaptureLatency : JackPlaybackLatency, &range);
        most.max = std::max(most.max, range.max);
    }
    return most.max;
}

int64_t JackHost::period(const Stream* s) {
    return s->owner && s->owner->handle ? static_cast<int64_t>(jack_get_buffer_size(s->owner->handle)) : 0;
}
bool JackHost::lost(const Stream* s) { return s->owner->gone.load(); }

}  // namespace scopelab
