// scopelab-render --list-devices and devices by name: on the built-in
// loopback alone, on a dummy JACK server and through a private PipeWire, every
// name the list prints opens that device when given back, and a name that
// matches several entries lists them.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/jack_server.h"
#include "tests/support/pipewire_stack.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::TempDir;

struct Listed {
    std::string direction, title, rates, channels;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.direction << " \"" << l.title << "\" " << l.rates << " " << l.channels;
}

// PipeWire's ALSA plugin is unloaded when a run closes its cards, and what it
// leaves allocated is not the run's own: the leak check is off for every run.
const std::string kRun = "ASAN_OPTIONS=detect_leaks=0 R ";

// The list's lines, each in the stated format.
std::vector<Listed> listDevices(const TempDir& dir) {
    const testing::RenderRun r = testing::shell(dir, kRun + "--list-devices");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Listed> listed;
    std::istringstream lines(r.out);
    const std::regex line(R"(^(input|output)\t([^\t]+)\t(rates=[1-9][0-9]*(?:,[1-9][0-9]*)*)\t(channels=[1-9][0-9]*)$)");
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(text, m, line)) << text;
        if (!m.empty()) listed.push_back({m[1], m[2], m[3], m[4]});
    }
    return listed;
}

std::string quoted(const std::string& title) { return "\"" + title + "\""; }

// Every listed name, given back to its flag with the loopback on the other
// side, opens that device: the run's summary names it (the system default by
// the device it stands for, one listed after it).
void expectEveryNameOpensItsDevice(const TempDir& dir, const std::vector<Listed>& listed) {
    for (const Listed& l : listed) {
        const bool input = l.direction == "input";
        const testing::RenderRun r = testing::shell(
            dir, kRun + "--live --rate 48000 --seconds 0.2 --" + l.direction + "-device " + quoted(l.title) + " --" +
                     (input ? "output" : "input") + "-device \"Built-in loopback\" --log");
        EXPECT_EQ(r.status, 0) << l << ": " << r.err;
        EXPECT_EQ(r.err.find("No sound card found"), std::string::npos) << l << ": " << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(l.direction + " device \"([^\"]+)\""))) << l << ": " << r.out;
        if (l.title != "System default") {
            EXPECT_EQ(m[1], l.title) << r.out;
        } else {
            bool named = false;
            for (const Listed& other : listed) named |= other.direction == l.direction && other.title == m[1];
            EXPECT_TRUE(named && m[1] != l.title) << l << ": " << r.out;
        }
    }
}

void expectListed(const std::vector<Listed>& listed, const Listed& entry) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), entry), listed.end()) << entry;
}

TEST(RenderDevices, TheLoopbackAloneIsListedAndOpensWithoutAWordOfASoundCard) {
    TempDir dir;
    const std::vector<Listed> listed = listDevices(dir);
    for (const char* direction : {"input", "output"})
        expectListed(listed, {direction, "Built-in loopback", "rates=48000,96000,192000", "channels=2"});
    expectEveryNameOpensItsDevice(dir, listed);
}

TEST(RenderDevicesJack, TheServersClientsAreListedAndOpenByTheirNames) {
    testing::JackServer server{48000, 512};
    ASSERT_TRUE(server.ready());
    TempDir dir;
    const std::vector<Listed> listed = listDevices(dir);
    for (const char* direction : {"input", "output"}) {
        expectListed(listed, {direction, "JACK Audio Connection Kit: system", "rates=48000", "channels=2"});
        expectListed(listed, {direction, "System default", "rates=48000", "channels=2"});
    }
    expectEveryNameOpensItsDevice(dir, listed);

    // A name of several entries lists them, one that matches none says
    // where the names are; either on one line.
    const struct {
        const char* flag;
        const char* name;
        std::vector<std::string> said;
    } refused[] = {
        {"--input-device", "i", {"matches 2 devices", "\"JACK Audio Connection Kit: system\"", "\"Built-in loopback\""}},
        {"--output-device", "nothing of this name", {"no device matches", "--list-devices"}},
    };
    for (const auto& c : refused) {
        const testing::RenderRun r =
            testing::shell(dir, kRun + "--live --seconds 0.2 " + c.flag + " " + quoted(c.name));
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.flag), std::string::npos) << r.err;
        for (const std::string& words : c.said) EXPECT_NE(r.err.find(words), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST(RenderDevicesPipeWire, ThePluginsDevicesAreListedAndOpenByTheirNames) {
    testing::PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    TempDir dir;
    const std::vector<Listed> listed = listDevices(dir);
    bool pipewire[2] = {false, false};
    for (const Listed& l : listed) {
        if (l.title == "ALSA: pipewire") pipewire[l.direction == "input" ? 0 : 1] = true;
    }
    EXPECT_TRUE(pipewire[0] && pipewire[1]) << ::testing::PrintToString(listed);
    expectEveryNameOpensItsDevice(dir, listed);
}

}  // namespace
}  // namespace scopelab
