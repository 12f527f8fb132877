// Streams opened, started, stopped and closed hundreds of times on a real JACK
// server (dummy backend) while other streams keep running and another client
// keeps changing the graph, so libjack's notification thread is busy walking
// our client's ports all the while. Port registration or removal under that
// walk crashes inside libjack; these tests are what shows it.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/controls.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "app/window_controls.h"
#include "audio/device_choice.h"
#include "audio/jack_host.h"
#include "audio/portaudio_library.h"
#include "tests/support/jack_server.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JackServer;

class CountingSink : public JackStreamSink {
public:
    void jackPeriod(float* const* buffers, int channels, uint32_t frames, bool, bool) override {
        for (int ch = 0; ch < channels; ++ch) {
            if (!buffers[ch]) nullBuffers.fetch_add(1);
        }
        if (!input) {
            for (int ch = 0; ch < channels; ++ch) {
                for (uint32_t i = 0; i < frames; ++i) buffers[ch][i] = 0.25f;
            }
        }
        periods.fetch_add(1);
    }
    void jackServerLost() override { lost.fetch_add(1); }
    bool input = false;
    std::atomic<uint64_t> periods{0};
    std::atomic<int> nullBuffers{0}, lost{0};
};

// Another client that connects and disconnects the server's own ports in a
// loop: every change makes the server send latency notices to all clients.
class GraphChurner {
public:
    GraphChurner() {
        client_ = jack_client_open("churner", JackNoStartServer, nullptr);
        if (!client_) return;
        // A server that dies (the fault these tests look for) ends the churn
        // rather than letting libjack fault on a dead client.
        jack_on_shutdown(client_, [](void* quit) { static_cast<std::atomic<bool>*>(quit)->store(true); }, &quit_);
        jack_activate(client_);
        thread_ = std::thread([this] {
            while (!quit_.load()) {
                if (jack_connect(client_, "system:capture_1", "system:playback_2") != 0 ||
                    jack_disconnect(client_, "system:capture_1", "system:playback_2") != 0)
                    break;
                changes_.fetch_add(1);
            }
        });
    }
    ~GraphChurner() {
        quit_.store(true);
        if (thread_.joinable()) thread_.join();
        if (client_) jack_client_close(client_);
    }
    bool running() const { return client_ != nullptr; }
    uint64_t changes() const { return changes_.load(); }

private:
    jack_client_t* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> changes_{0};
};

std::vector<std::string> ourPorts(const JackServer& server) {
    std::vector<std::string> ours;
    for (const std::string& p : server.ports()) {
        if (p.rfind("scopelab:", 0) == 0) ours.push_back(p);
    }
    return ours;
}

// Hundreds of stream lifetimes, with one input and one output stream kept
// running throughout (as a dropped card goes on running) and the graph
// changed by another client all the time.
TEST(JackPortChurn, HundredsOfStreamLifetimesBesideRunningStreams) {
    JackServer server(48000, 64);
    ASSERT_TRUE(server.ready());
    JackHost host;
    CountingSink keptIn, keptOut;
    keptIn.input = true;
    const Result<JackHost::Stream*> openedIn = host.open(true, "system", &keptIn);
    const Result<JackHost::Stream*> openedOut = host.open(false, "system", &keptOut);
    ASSERT_TRUE(openedIn.ok()) << openedIn.message();
    ASSERT_TRUE(openedOut.ok()) << openedOut.message();
    JackHost::Stream* in = *openedIn;
    JackHost::Stream* out = *openedOut;
    for (JackHost::Stream* s : {in, out}) {
        const Status started = host.start(s);
        ASSERT_TRUE(started.ok()) << started.message();
    }

    GraphChurner churner;
    ASSERT_TRUE(churner.running());
    CountingSink sinks[2];
    sinks[0].input = true;
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    int lifetimes = 0;
    while (Clock::now() < deadline || lifetimes < 200) {
        const bool input = lifetimes % 2 == 0;
        const Result<JackHost::Stream*> opened = host.open(input, "system", &sinks[input ? 0 : 1]);
        ASSERT_TRUE(opened.ok()) << opened.message();
        JackHost::Stream* s = *opened;
        const Status started = host.start(s);
        ASSERT_TRUE(started.ok()) << started.message();
        if (lifetimes % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host.close(s);
        ++lifetimes;
    }
    std::printf("jack churn: %d stream lifetimes, %llu graph changes by another client\n", lifetimes,
                static_cast<unsigned long long>(churner.changes()));

    // The streams that stayed kept running and kept their first ports.
    const uint64_t before = keptOut.periods.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(keptOut.periods.load(), before);
    EXPECT_GT(keptIn.periods.load(), 0u);
    EXPECT_EQ(keptIn.nullBuffers.load() + keptOut.nullBuffers.load() + sinks[0].nullBuffers.load() +
                  sinks[1].nullBuffers.load(),
              0);
    const std::vector<std::string> ports = ourPorts(server);
    for (const char* name : {"scopelab:in_0", "scopelab:in_1", "scopelab:out_0", "scopelab:out_1"}) {
        EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name;
    }
    host.close(in);
    host.close(out);
    EXPECT_EQ(keptIn.lost.load() + keptOut.lost.load(), 0);
}

// More streams than the client has ports for: the pool grows while the other
// streams run, and names stay the lowest free numbers.
TEST(JackPortChurn, PoolGrowsForManyStreamsAndRefusesPastItsLimit) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    JackHost host;
    std::vector<std::unique_ptr<CountingSink>> sinks;
    std::vector<JackHost::Stream*> streams;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(std::make_unique<CountingSink>());
        const Result<JackHost::Stream*> s = host.open(false, "system", sinks.back().get());
        ASSERT_TRUE(s.ok()) << s.message();
        const Status started = host.start(*s);
        ASSERT_TRUE(started.ok()) << started.message();
        streams.push_back(*s);
    }
    // The third stream's ports are out_4 and out_5, and it is connected.
    const std::vector<std::string> ports = ourPorts(server);
    EXPECT_NE(std::find(ports.begin(), ports.end(), "scopelab:out_5"), ports.end());
    const uint64_t first = sinks[0]->periods.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& sink : sinks) EXPECT_GT(sink->periods.load(), 0u);
    EXPECT_GT(sinks[0]->periods.load(), first);  // the first stream runs on after the pool grew
    EXPECT_TRUE(server.connected("scopelab:out_0", "system:playback_1"));  // and was reconnected

    // Opening stops being possible at the pool's limit, with a message, and
    // the streams already open are untouched.
    std::string refusal;
    int opened = 3;
    for (;;) {
        sinks.push_back(std::make_unique<CountingSink>());
        const Result<JackHost::Stream*> extra = host.open(false, "system", sinks.back().get());
        if (!extra.ok()) {
            refusal = extra.message();
            break;
        }
        streams.push_back(*extra);
        ++opened;
        ASSERT_LE(opened, JackHost::kMaxPortsPerDirection) << "the pool never refused";
    }
    EXPECT_EQ(opened * 2, JackHost::kMaxPortsPerDirection);
    EXPECT_EQ(refusal, "too many JACK streams are open (" + std::to_string(JackHost::kMaxPortsPerDirection) +
                         " output ports in use)");
    const uint64_t still = sinks[0]->periods.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(sinks[0]->periods.load(), still);

    // Closed streams give their ports back for the next stream.
    host.close(streams[1]);
    streams.erase(streams.begin() + 1);
    const Result<JackHost::Stream*> again = host.open(false, "system", sinks.back().get());
    ASSERT_TRUE(again.ok()) << again.message();
    streams.push_back(*again);
    for (JackHost::Stream* s : streams) host.close(s);
}

// The controller on JACK with rate and block changes while it runs, which
// close and reopen both cards, beside the graph changes of another client.
TEST(JackPortChurn, RateAndBlockChangesWhileRunning) {
    JackServer server(48000, 128);
    ASSERT_TRUE(server.ready());
    PortAudioLibrary library;
    WindowControls controls;
    auto osc = testing::makeOwnedController(library, controls);
    osc->applicationDidFinishLaunching();
    ASSERT_TRUE(selectDevice(controls.popup, "JACK"));
    ASSERT_TRUE(selectDevice(controls.deviceMenu, "JACK"));
    GraphChurner churner;
    ASSERT_TRUE(churner.running());
    osc->start();
    const int32_t sizes[] = {1, 2, 3, 1, 2};
    const int32_t rates[] = {1, 2, 3, 2};
    int changes = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < deadline || changes < 100) {
        if (changes % 2 == 0) {
            controls.sizeMenu.selectTag(sizes[changes / 2 % 5]);
            osc->sizechanged(controls.sizeMenu);
        } else {
            controls.rateMenu.selectTag(rates[changes / 2 % 4]);
            osc->ratechanged(controls.rateMenu);
        }
        ++changes;
    }
    const uint64_t cycles = osc->counters().cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(osc->counters().cycles.load(), cycles) << "the cycle stopped after the changes";
    osc->showPendingMessages();
    EXPECT_EQ(controls.errtext.stringValue(), "");
    std::printf("jack churn: %d rate and block changes while running\n", changes);
    osc->applicationShouldTerminate();
    const std::vector<std::string> ports = ourPorts(server);
    EXPECT_LE(ports.size(), 4u) << "ports beyond the first two of each direction";
}

}  // namespace
}  // namespace scopelab
