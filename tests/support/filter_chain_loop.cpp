#include "tests/support/filter_chain_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace scopelab::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIn = "test-device-in";
constexpr const char* kOut = "test-device-out";
// The biquad's name in the graph; its controls are "device:Freq" and so on.
constexpr const char* kBiquad = "device";

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The module, loaded by the server from its configuration: one mono biquad
// whose capture and playback streams WirePlumber leaves alone (the fixture
// links them), at the graph's rate.
//
// The filter designs its coefficients only when a control differs from the
// zeros it starts with: a high-pass at 0 Hz with Q 0 and Gain 0 would keep
// all five at 0 and pass nothing. The high- and low-pass take no gain, so
// theirs is set to 1 dB, which makes them design (the identity at 0 Hz).
std::string chainConfig(const BiquadDevice& d, int rate) {
    const bool takesNoGain = d.label == "bq_highpass" || d.label == "bq_lowpass";
    const float gain = takesNoGain ? 1.0f : d.gainDb;
    return "context.modules = [\n"
           "  { name = libpipewire-module-filter-chain\n"
           "    args = {\n"
           "      node.description = \"Test Device\"\n"
           "      audio.rate = " + std::to_string(rate) + "\n"
           "      audio.channels = 1\n"
           "      audio.position = [ FL ]\n"
           "      filter.graph = { nodes = [ { type = builtin name = " + kBiquad + " label = " + d.label +
           " control = { \"Freq\" = 0.0 \"Q\" = " + number(d.q) + " \"Gain\" = " + number(gain) + " } } ] }\n"
           "      capture.props = { node.name = \"" + kIn + "\" node.autoconnect = false }\n"
           "      playback.props = { node.name = \"" + kOut + "\" node.autoconnect = false }\n"
           "    } }\n"
           "]\n";
}

bool has(const std::vector<std::string>& ports, const std::string& port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

FilterChainLoop::FilterChainLoop(const BiquadDevice& device, int graphRate)
    : device_(device), rate_(graphRate), stack_(PipeWireStack::Setup{graphRate, chainConfig(device, graphRate)}) {
    if (!stack_.ready()) {
        failure_ = stack_.failure();
        return;
    }
    const std::string in = std::string(kIn) + ":input_FL", out = std::string(kOut) + ":output_FL";
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!has(stack_.ports(false), in) || !has(stack_.ports(true), out)) {
        if (Clock::now() > deadline) {
            fail("the filter-chain's nodes got no ports");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The left loop through the device; the right one stays a cable.
    if (runCommand({"pw-link", "-d", "test-sink:monitor_FL", "test-source:input_FL"}) != 0 ||
        runCommand({"pw-link", "test-sink:monitor_FL", in}) != 0 ||
        runCommand({"pw-link", out, "test-source:input_FL"}) != 0) {
        fail("the left loop could not be led through the device");
        return;
    }
    ready_ = true;
}

bool FilterChainLoop::fail(const std::string& what) {
    failure_ = "filter-chain device: " + what;
    return false;
}

bool FilterChainLoop::setFrequency(float hz) {
    const std::string props = "{ params = [ \"" + std::string(kBiquad) + ":Freq\" " + number(hz) + " ] }";
    if (runCommand({"pw-cli", "set-param", kIn, "Props", props}) != 0) return fail("pw-cli set-param failed");
    return true;
}

double FilterChainLoop::frequency() const {
    std::string out;
    if (runCommand({"pw-cli", "enum-params", kIn, "Props"}, &out) != 0) return -1;
    // ... String "device:Freq" / Float 100.000000 ...
    std::istringstream lines(out);
    const std::string key = "\"" + std::string(kBiquad) + ":Freq\"";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(key) == std::string::npos) continue;
        std::string value;
        if (!std::getline(lines, value)) break;
        const size_t at = value.find("Float ");
        if (at == std::string::npos) break;
        return std::stod(value.substr(at + 6));
    }
    return -1;
}

}  // namespace scopelab::testing
