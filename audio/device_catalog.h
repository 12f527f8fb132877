#pragma once
// The devices a sound card can be opened on, as the device menu lists them:
// the host's devices per direction, its default device, a rescan, and the
// message line for what goes wrong. PortAudioContext is the real one; a test
// can stand in a fixed list.
//
// Thread safety: GUI thread only, except report(), which any thread outside a
// block may call.

#include <portaudio.h>

#include <map>
#include <string>
#include <vector>

namespace scopelab {

struct PaDevice {
    std::string title;  // "<host API>: <device name>"
    std::string name;   // the device's own name
    PaDeviceIndex index = paNoDevice;  // PortAudio's devices
    std::string jackClient;            // JACK's devices: the client whose ports they are
    int channels = 0;
    double defaultRate = 0;            // PortAudio's default rate; a JACK server's rate
    bool isJack() const { return !jackClient.empty(); }
};

class DeviceCatalog {
public:
    virtual ~DeviceCatalog() = default;

    virtual const std::vector<PaDevice>& devices(bool input) const = 0;
    // The host's default device for that direction, or null.
    virtual const PaDevice* defaultDevice(bool input) const = 0;
    // Looks for devices anew; false, with a message, when it cannot now.
    virtual bool rescan() = 0;
    virtual void report(const std::string& message) const = 0;

    // The card that currently serves each device menu.
    std::map<const void*, const void*> menuOwners;
};

}  // namespace scopelab
