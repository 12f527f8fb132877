#pragma once
// The offline driver: sound cards without a clock, for tests and the headless
// tool. Each runBlock() is one block period: when an input card is started it
// delivers one block to its delegate, taken from the input source (silence, a
// sound file) or, looped back, from what was pushed to the output card during
// the block before (silence for the first); then every started output card
// delivers a silent block (an output card drives the cycle in sound-file
// mode). Blocks pushed to a started output card go to the output sink. Sound
// files decode synchronously in the caller's thread.
//
// Thread safety: not shared between threads; every call, runBlock() included,
// comes from the caller's thread, so the "audio thread" is the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/audio_library.h"
#include "audio/offline_input.h"

namespace scopelab {

class OfflineDevice;

class OfflineLibrary : public AudioLibrary {
public:
    using OutputSink = std::function<void(const float* left, const float* right, int32_t samples)>;

    // `input` null with `loopback` true: the output of each block is the next input.
    OfflineLibrary(std::unique_ptr<OfflineInput> input, bool loopback);
    ~OfflineLibrary() override;

    std::unique_ptr<AFManager> createManager() override;
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override;

    void setOutputSink(OutputSink sink);

    // One block period; true when any started card delivered a block.
    bool runBlock();

    static constexpr const char* kDeviceName = "Offline";

private:
    std::shared_ptr<OfflineDevice> device_;
};

}  // namespace scopelab
