#pragma once
// An audio library that wraps another one and watches every per-block
// callback: it counts the callbacks each card makes and runs a hook around
// each one on the card's own thread (the real-time probe switches its
// counting on there). The controller sees only the wrapping cards.
//
// Thread safety: set-up comes from the GUI thread; the hooks run on the cards'
// audio threads and must not wait or allocate; the counters are atomics.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/audio_library.h"

namespace scopelab::testing {

struct CallbackHooks {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    bool inputOnly = false;  // the hooks run around the input cards' callbacks only
};

class WatchedLibrary : public AudioLibrary {
public:
    WatchedLibrary(AudioLibrary& inner, CallbackHooks hooks = {});
    std::unique_ptr<AFManager> createManager() override;
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override;

    // Callbacks made by input cards and by output cards so far.
    std::atomic<uint64_t> inputCallbacks{0};
    std::atomic<uint64_t> outputCallbacks{0};

    AudioLibrary& inner() { return inner_; }
    const CallbackHooks& hooks() const { return hooks_; }

private:
    AudioLibrary& inner_;
    CallbackHooks hooks_;
};

}  // namespace scopelab::testing
