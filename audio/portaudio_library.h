#pragma once
// Sound cards of the host: ALSA through PortAudio, JACK through libjack
// (PipeWire and PulseAudio desktops through their ALSA and JACK interfaces),
// with the built-in loopback device as the last entry of every device menu.
//
// Each card is one stream (input cards capture, output cards play), two
// channels of 32-bit float, non-interleaved; the delegate gets exactly the
// configured number of frames per block at the configured rate, resampled in
// the card when the device runs at another rate. Output goes through a short
// lock-free FIFO. A running card of either kind calls its delegate once per
// block period: an input card with what it captured, an output card with
// silence (so an output card can drive the block cycle on its own).
//
// Thread safety: the library, its managers and the cards' set-up calls, start
// and stop belong to the GUI thread. PortAudio's callback threads call the
// delegates; pushBuffers may come from any one thread at a time. Device
// failures are reported through AudioLibrary::report, from the GUI thread or
// from the end of a stream's thread, never from inside a block.

#include <memory>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "audio/device_offers.h"
#include "base/controls.h"

namespace scopelab {

class PortAudioContext;

class PortAudioLibrary : public AudioLibrary {
public:
    // Initialises PortAudio and looks for a JACK server (client "scopelab"),
    // the native libraries' diagnostics silenced.
    PortAudioLibrary();
    ~PortAudioLibrary() override;

    std::unique_ptr<AFManager> createManager() override;
    // A sound file read ahead on its own thread.
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override;

    // Re-initialises PortAudio and asks the JACK server (one started since,
    // or started again) to find devices; false, with a message, while a
    // card's stream is open.
    bool rescan();
    // The titles the device menus show for input (or output) devices, system
    // default first, the built-in loopback device last.
    std::vector<std::string> deviceTitles(bool input) const;
    // The entries of a device menu for input (or output), with the tags the
    // menu gives them, so that an entry can be chosen before a card serves
    // the menu.
    std::vector<PopupItem> deviceMenuEntries(bool input) const;
    // What each entry but "Rescan devices" offers at the rate menu's rates.
    std::vector<DeviceOffer> deviceOffers(bool input) const;

    static constexpr const char* kDefaultTitle = "System default";
    static constexpr const char* kLoopbackTitle = "Built-in loopback";
    static constexpr const char* kRescanTitle = "Rescan devices";
    static constexpr int kRescanTag = 1000;

private:
    std::shared_ptr<PortAudioContext> context_;
};

}  // namespace scopelab
