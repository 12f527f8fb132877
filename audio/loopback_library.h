#pragma once
// The built-in loopback device: each running card is clocked by a thread of
// its own at the block rate (samples / rate seconds a block). Each block the
// input card delivers, as input, the newest block pushed to an output card
// (silence at first, or while the output card is stopped); a running output
// card delivers silence each block, so it can drive the cycle on its own. It
// is the default device on a machine without a sound card.
//
// Thread safety: set-up, start and stop come from the GUI thread and are
// serialised by a mutex that the clock threads never take. The clock threads
// call the delegate; pushes reach the input through a wait-free block
// exchange. stop() joins the card's clock thread, so no callback runs after it
// returns. Sound files are read ahead on a reader thread.

#include <memory>

#include "app/audio_library.h"

namespace scopelab {

class LoopbackDevice;

class LoopbackLibrary : public AudioLibrary {
public:
    LoopbackLibrary();
    ~LoopbackLibrary() override;
    std::unique_ptr<AFManager> createManager() override;
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override;

    static constexpr const char* kDeviceName = "Built-in loopback";

private:
    std::shared_ptr<LoopbackDevice> device_;
};

}  // namespace scopelab
