// The controller's cards on PipeWire's ALSA plugin, on a private PipeWire.

#include <gtest/gtest.h>

#include <cstdio>

#include "audio/portaudio_library.h"
#include "tests/support/pipewire_stack.h"

namespace scopelab {
namespace {

using testing::PipeWireStack;

TEST(PipeWireAlsa, Explore) {
    PipeWireStack stack;
    ASSERT_TRUE(stack.ready()) << stack.failure();
    PortAudioLibrary library;
    library.setMessageHandler([](const std::string& m) { std::printf("message: %s\n", m.c_str()); });
    for (bool input : {true, false})
        for (auto& t : library.deviceTitles(input)) std::printf("%s: %s\n", input ? "in" : "out", t.c_str());
    for (auto& l : stack.links()) std::printf("link %s\n", l.c_str());
}

}  // namespace
}  // namespace scopelab
