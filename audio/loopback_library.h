#pragma once
// The built-in loopback device: an input card and an output card clocked by
// one thread of the device at the block rate (samples / rate seconds a block).
// Each block the input card delivers, as input, the block that was pushed to
// the output card one block earlier (silence at first, or while the output
// card is stopped). It is the default device on a machine without a sound card.
//
// Thread safety: set-up, start and stop come from the GUI thread and are
// serialised by a mutex that the clock thread never takes. The clock thread
// calls the delegate; pushes reach it through a wait-free block exchange.
// stop() joins the clock thread, so no callback runs after it returns.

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
