#pragma once
// What the PortAudio cards of one library share: the initialised PortAudio,
// the device lists, the built-in loopback device and the device menus.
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
#include "audio/loopback_library.h"

namespace scopelab {

struct PaDevice {
    std::string title;  // "<host API>: <device name>"
    std::string name;   // the device's own name
    PaDeviceIndex index = paNoDevice;
    int channels = 0;
    double defaultRate = 0;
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

    // PortAudio's JACK host hangs in Pa_StopStream and aborts in Pa_Terminate
    // once its server has gone; true when that is the case now.
    bool jackServerGone() const;
    // Gone on three probes in a row (a GUI-thread wait of up to 100 ms); from
    // then on jackServerLost() is true.
    bool jackServerConfirmedGone() const;
    // True once the JACK server was confirmed gone since PortAudio was set up: its
    // JACK host then stays stale (a server that comes back is not reached,
    // and Pa_Terminate would hang on the streams left to it).
    bool jackServerLost() const { return jackLost_.load(); }
    // True when `device` belongs to PortAudio's JACK host.
    static bool isJackDevice(PaDeviceIndex device);
    AFManager& loopback() { return *loopbackManager_; }

    // The card that currently serves each device menu.
    std::map<const void*, const void*> menuOwners;

private:
    void initialize();
    void scanDevices();

    const AudioLibrary& library_;
    bool initialized_ = false;
    int openStreams_ = 0;
    mutable std::atomic<bool> jackLost_{false};
    std::vector<PaDevice> inputs_, outputs_;
    LoopbackLibrary loopbackLibrary_;
    std::unique_ptr<AFManager> loopbackManager_;
};

}  // namespace scopelab
