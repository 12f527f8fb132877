#pragma once
// An input card and an output card of a fresh PortAudioLibrary wired into a
// loop outside the program (a server's graph, a loopback device): both hand
// their blocks to one SineLoop, each serves a device menu of its own, and a
// measured run arms the sine and waits for it to come back.
//
// Thread safety: the test's thread only; the cards' threads reach only the
// SineLoop, whose own note says what they share.

#include <cstdint>
#include <memory>
#include <string>

#include "app/audio_library.h"
#include "base/controls.h"
#include "audio/portaudio_library.h"
#include "tests/support/sine_loop.h"

namespace scopelab::testing {

// What a measured run of the loop found.
struct LoopRun {
    bool done = false;  // the sine came back and the blocks after it were measured
    CardCounters inputBefore, inputAfter, outputBefore, outputAfter;
    int64_t latency = -1;  // frames from the sine's first block to its arrival

    uint64_t inputOverflows() const { return inputAfter.overflows - inputBefore.overflows; }
    uint64_t underruns() const { return outputAfter.underruns - outputBefore.underruns; }
    uint64_t overflows() const { return outputAfter.overflows - outputBefore.overflows; }
};

struct LoopedCards {
    // Both cards at `rate` in blocks of `block`, on their menus' first entry.
    LoopedCards(float rate, int32_t block);

    // Chooses each card's device by name; false when a menu has none of it.
    bool choose(const std::string& inputDevice, const std::string& outputDevice);
    // Starts the output card, then the input card.
    void start();
    // Past the first 20 blocks, arms the sine and waits (20 s at most) until
    // it came back and was measured; stops both cards.
    LoopRun measure();

    // Declared so that the cards go first, then what they talk to.
    std::string message;  // the last one the library reported ("" for none)
    PortAudioLibrary library;
    PopupControl inMenu, outMenu;
    SineLoop loop;
    std::unique_ptr<AFManager> manager;
    std::unique_ptr<AFSoundcard> input, output;
    const int32_t block;
};

// Prints the push-to-input latency of `path` at the cards' rate and block and
// records it as the test's "latency_frames"; it is never negative and, in a
// timed build, within one block of `expectedFrames`.
void expectLatencyNear(const LoopRun& run, const char* path, int rate, int32_t block, double expectedFrames);

}  // namespace scopelab::testing
