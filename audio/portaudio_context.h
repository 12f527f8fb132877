#pragma once
// What the sound cards of one library share: the initialised PortAudio, the
// JACK host, the device lists, the built-in loopback device and the device
// menus.
//
// Thread safety: GUI thread only, except report(), which any thread outside a
// block may call.

#include <portaudio.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "audio/jack_host.h"
#include "audio/loopback_library.h"

namespace scopelab {

struct PaDevice {
    std::string title;  // "<host API>: <device name>"
    std::string name;   // the device's own name
    PaDeviceIndex index = paNoDevice;  // PortAudio's devices
    std::string jackClient;            // JACK's devices: the client whose ports they are
    int channels = 0;
    double defaultRate = 0;
    bool isJack() const { return !jackClient.empty(); }
};

class PortAudioContext {
public:
    explicit PortAudioContext(const AudioLibrary& library);
    ~PortAudioContext();

    bool initialized() const { return initialized_; }
    bool rescan();
    const std::vector<PaDevice>& devices(bool input) const { return input ? inputs_ : outputs_; }
    // The host's default device for that direction, or null.
    const PaDevice* defaultDevice(bool input) const;

    void streamOpened() { ++openStreams_; }
    void streamClosed() { --openStreams_; }

    void report(const std::string& message) const { library_.report(message); }

    JackHost& jack() { return jack_; }
    AFManager& loopback() { return *loopbackManager_; }

    // The card that currently serves each device menu.
    std::map<const void*, const void*> menuOwners;

private:
    void initialize();
    void scanDevices();
    void scanJackDevices();

    const AudioLibrary& library_;
    bool initialized_ = false;
    int openStreams_ = 0;
    std::vector<PaDevice> inputs_, outputs_;
    JackHost jack_;
    LoopbackLibrary loopbackLibrary_;
    std::unique_ptr<AFManager> loopbackManager_;
};

}  // namespace scopelab
