#pragma once
// What the sound cards of one library share: the initialised PortAudio, the
// JACK host, the device lists, the built-in loopback device and the device
// menus.
//
// Thread safety: GUI thread only, except report(), which any thread outside a
// block may call, and servingInputs() and inputStops(), atomics that any
// thread may read.

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "audio/device_catalog.h"
#include "audio/jack_host.h"
#include "audio/loopback_library.h"

namespace scopelab {

class PortAudioContext : public DeviceCatalog {
public:
    explicit PortAudioContext(const AudioLibrary& library);
    ~PortAudioContext() override;

    bool initialized() const { return initialized_; }
    bool rescan() override;
    const std::vector<PaDevice>& devices(bool input) const override { return input ? inputs_ : outputs_; }
    const PaDevice* defaultDevice(bool input) const override;

    void streamOpened() { ++openStreams_; }
    void streamClosed() { --openStreams_; }
    // Input cards that serve blocks (from a device's stream or the built-in
    // loopback device): counted once started, and no more from the moment
    // their stop begins; and the stops begun so far. An output stream's
    // periods tell by them whether the cycle that pushes into them can
    // still come.
    void inputServing() { servingInputs_.fetch_add(1, std::memory_order_relaxed); }
    // A reader that finds the count fallen finds the stop counted.
    void inputStopping() {
        inputStops_.fetch_add(1, std::memory_order_relaxed);
        servingInputs_.fetch_sub(1, std::memory_order_release);
    }
    int servingInputs() const { return servingInputs_.load(std::memory_order_acquire); }
    uint64_t inputStops() const { return inputStops_.load(std::memory_order_relaxed); }

    void report(const std::string& message) const override { library_.report(message); }

    JackHost& jack() { return jack_; }
    AFManager& loopback() { return *loopbackManager_; }

private:
    void initialize();
    void scanDevices();
    void scanJackDevices();

    const AudioLibrary& library_;
    bool initialized_ = false;
    int openStreams_ = 0;
    std::atomic<int> servingInputs_{0};
    std::atomic<uint64_t> inputStops_{0};
    std::vector<PaDevice> inputs_, outputs_;
    JackHost jack_;
    LoopbackLibrary loopbackLibrary_;
    std::unique_ptr<AFManager> loopbackManager_;
};

}  // namespace scopelab
