#pragma once
// What each entry of a device menu offers: its title, the sample rates the
// device runs at itself (a card at any other rate converts, see
// audio/device_soundcard.h) and its channels (a card uses the first two).
//
// Thread safety: GUI thread only (the catalog's).

#include <cstdint>
#include <string>
#include <vector>

namespace scopelab {

class PortAudioContext;

struct DeviceOffer {
    std::string title;            // the menu entry
    std::vector<int32_t> rates;   // rising
    int channels = 0;
};

// The menu's entries for that direction in menu order, "Rescan devices" left
// out and the system default only when there is a default device. A
// PortAudio device offers those of `rates` it opens for two float channels
// and its own default rate; a JACK client its server's rate; the built-in
// loopback device every one of `rates`, on two channels.
std::vector<DeviceOffer> deviceOffers(const PortAudioContext& context, bool input, const std::vector<int32_t>& rates);

}  // namespace scopelab
