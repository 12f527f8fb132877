#include "audio/jack_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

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
    std::array<int, kMaxChannels> numbers{};  // "in_<n>" or "out_<n>"
    std::vector<std::string> targets;  // the device's ports, one per channel
    JackStreamSink* sink = nullptr;
};

struct JackHost::Client {
    // The streams served, as one list that the GUI thread replaces whole (a
    // card that is dropped while running goes on running, so there is no
    // fixed number of them).
    struct StreamList {
        std::vector<Stream*> streams;
    };

    ~Client() { delete list.load(); }
    // Publishes `next` in place of the current list and frees that once no
    // callback can still be reading it; false (the old list kept) when a
    // callback stayed inside it for seconds.
    bool replaceList(StreamList* next);
    // Waits (up to two seconds) until no callback runs; false if one still does.
    bool waitUntilIdle() const;

    // The lowest port number not in use for that direction (GUI thread).
    int takeNumber(bool input);

    jack_client_t* handle = nullptr;
    std::atomic<StreamList*> list{new StreamList};
    std::vector<bool> inputNumbers, outputNumbers;  // port numbers in use
    std::atomic<bool> gone{false};
    std::atomic<bool> xrun{false};
    // Set while a callback may hold a stream pointer; close() waits on them.
    // JACK may deliver the notice from two of its threads at once, so the
    // notices under way are counted.
    std::atomic<bool> inPeriod{false};
    std::atomic<int> inNotice{0};
    std::atomic<uint64_t> periods{0};

    static int process(jack_nframes_t frames, void* self);
    static void shutdown(void* self);
    static int xrunNotice(void* self);
};

// ------------------------------------------------------------ JACK threads

int JackHost::Client::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<Client*>(self);
    c->inPeriod.store(true);
    const bool xrun = c->xrun.exchange(false);
    const StreamList* list = c->list.load();
    for (const bool inputs : {true, false}) {
        for (Stream* s : list->streams) {
            if (s->input != inputs) continue;
            float* buffers[kMaxChannels] = {nullptr, nullptr};
            for (int ch = 0; ch < s->channels; ++ch) {
                buffers[ch] = static_cast<float*>(jack_port_get_buffer(s->ports[static_cast<size_t>(ch)], frames));
            }
            s->sink->jackPeriod(buffers, s->channels, frames, xrun);
        }
    }
    c->periods.fetch_add(1);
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

int JackHost::Client::takeNumber(bool input) {
    std::vector<bool>& used = input ? inputNumbers : outputNumbers;
    const auto free = std::find(used.begin(), used.end(), false);
    const int number = static_cast<int>(free - used.begin());
    if (free == used.end()) {
        used.push_back(true);
    } else {
        *free = true;
    }
    return number;
}

bool JackHost::Client::waitUntilIdle() const {
    return waitWhile([&] { return inPeriod.load() || inNotice.load() > 0; });
}

bool JackHost::Client::replaceList(StreamList* next) {
    StreamList* old = list.exchange(next);
    // A callback that picked up the old list is still inside the period (or
    // the notice) that did; wait for that to end. Periods end on a server
    // that went away too, so the wait is at most a period.
    const uint64_t seen = periods.load();
    // Freeing what a stuck callback reads would be worse than keeping it.
    if (!waitWhile([&] { return (inPeriod.load() && periods.load() == seen) || inNotice.load() > 0; })) return false;
    delete old;
    return true;
}

JackHost::JackHost() = default;

// jack_client_close cancels the client's threads wherever they are, so it
// is called only while none of them runs a callback of ours: a notice cut
// off inside the message line's lock would leave it locked for good. A
// client whose callbacks do not end is left open.
JackHost::~JackHost() {
    if (!client_) return;
    if (!client_->gone.load()) jack_deactivate(client_->handle);
    if (client_->waitUntilIdle()) jack_client_close(client_->handle);
}

JackHost::Client* JackHost::client(std::string& error) {
    if (client_ && client_->gone.load()) {
        // Its server is gone: closing only frees the client's side.
        if (client_->waitUntilIdle()) jack_client_close(client_->handle);
        retired_.push_back(std::move(client_));
    }
    if (client_) return client_.get();
    auto c = std::make_unique<Client>();
    jack_status_t status{};
    c->handle = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!c->handle) {
        error = "the JACK server is not running";
        return nullptr;
    }
    jack_on_shutdown(c->handle, &Client::shutdown, c.get());
    jack_set_xrun_callback(c->handle, &Client::xrunNotice, c.get());
    jack_set_process_callback(c->handle, &Client::process, c.get());
    if (jack_activate(c->handle) != 0) {
        jack_client_close(c->handle);
        error = "the JACK server refused to run the client";
        return nullptr;
    }
    client_ = std::move(c);
    return client_.get();
}

std::vector<JackDevice> JackHost::scan(bool input) {
    std::vector<JackDevice> devices;
    std::string error;
    Client* c = client(error);
    if (!c) return devices;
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
            devices.push_back({owner, 1});
        } else {
            ++d->channels;
        }
    }
    jack_free(ports);
    return devices;
}

JackHost::Stream* JackHost::open(bool input, const std::string& deviceClient, JackStreamSink* sink,
                                 std::string& error) {
    Client* c = client(error);
    if (!c) return nullptr;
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
    if (s->targets.empty()) {
        error = "no such JACK client";
        return nullptr;
    }
    const char* prefix = input ? "in_" : "out_";
    const unsigned long flags = input ? JackPortIsInput : JackPortIsOutput;
    while (s->channels < static_cast<int>(s->targets.size())) {
        const auto ch = static_cast<size_t>(s->channels);
        s->numbers[ch] = c->takeNumber(input);
        const std::string name = prefix + std::to_string(s->numbers[ch]);
        s->ports[ch] = jack_port_register(c->handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (!s->ports[ch]) {
            (input ? c->inputNumbers : c->outputNumbers)[static_cast<size_t>(s->numbers[ch])] = false;
            releasePorts(s.get());
            error = "the JACK server refused to register the ports";
            return nullptr;
        }
        ++s->channels;
    }
    return s.release();
}

bool JackHost::start(Stream* s, std::string& error) {
    Client* c = s->owner;
    if (c->gone.load()) {
        error = "the JACK server is not running";
        return false;
    }
    auto next = std::make_unique<Client::StreamList>(*c->list.load());
    next->streams.push_back(s);
    c->replaceList(next.release());
    // A server that went while the list was replaced sent its notice to the
    // streams before this one.
    if (c->gone.load()) {
        error = "the JACK server is not running";
        return false;
    }
    for (int ch = 0; ch < s->channels; ++ch) {
        const char* own = jack_port_name(s->ports[static_cast<size_t>(ch)]);
        const std::string& target = s->targets[static_cast<size_t>(ch)];
        const int r = s->input ? jack_connect(c->handle, target.c_str(), own) : jack_connect(c->handle, own, target.c_str());
        if (r != 0 && r != EEXIST) {
            error = "cannot connect to " + target;
            return false;
        }
    }
    return true;
}

void JackHost::close(Stream* s) {
    if (!s) return;
    Client* c = s->owner;
    const Client::StreamList* current = c->list.load();
    bool unused = true;
    if (std::find(current->streams.begin(), current->streams.end(), s) != current->streams.end()) {
        auto next = std::make_unique<Client::StreamList>();
        for (Stream* other : current->streams) {
            if (other != s) next->streams.push_back(other);
        }
        unused = c->replaceList(next.release());
    }
    // A callback stuck in the stream keeps it, ports included.
    if (!unused) return;
    if (!c->gone.load() && c == client_.get()) releasePorts(s);
    delete s;
}

void JackHost::releasePorts(Stream* s) {
    Client* c = s->owner;
    std::vector<bool>& used = s->input ? c->inputNumbers : c->outputNumbers;
    for (size_t ch = 0; ch < static_cast<size_t>(s->channels); ++ch) {
        jack_port_unregister(c->handle, s->ports[ch]);
        used[static_cast<size_t>(s->numbers[ch])] = false;
    }
    s->channels = 0;
}

double JackHost::sampleRate(const Stream* s) { return s->rate; }
int JackHost::channels(const Stream* s) { return s->channels; }
bool JackHost::lost(const Stream* s) { return s->owner->gone.load(); }

}  // namespace scopelab
