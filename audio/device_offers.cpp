/*
 * Works out which sample rates a device can be offered at by putting each candidate rate to
 * PortAudio. deviceOffers() takes titles from the menu's entries and devices from the context and
 * pairs them by position, so both must come from the same catalog state. offerOf() then probes one
 * device at a time, and nothing is kept between calls.
 */
#include "audio/device_offers.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>

#include "audio/device_menu.h"
#include "audio/portaudio_context.h"
#include "audio/portaudio_library.h"

namespace scopelab {
namespace {

// A rate as a whole number of hertz, or 0 for none a device could run at.
int32_t wholeRate(double rate) {
    // The range test comes first because NaN, infinity or a huge value has no valid int32_t
    // result; 44099.6 gives 44100, 0.5 gives 0.
    return std::isfinite(rate) && rate >= 1.0 && rate <= 1.0e7 ? static_cast<int32_t>(std::lround(rate)) : 0;
}

DeviceOffer offerOf(const PortAudioContext& context, const PaDevice& device, const std::string& title, bool input,
                    const std::vector<int32_t>& rates) {
    DeviceOffer offer{title, {}, device.channels};
    if (!device.isJack() && context.initialized()) {
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(device.index)) {
            PaStreamParameters params{};
            params.device = device.index;
            // A mono device is probed with one channel, as the card opens it; offer.channels still
            // holds the full count.
            params.channelCount = std::min(2, device.channels);
            params.sampleFormat = paFloat32 | paNonInterleaved;
            params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
            for (const int32_t rate : rates) {
                if (Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params,
                                         static_cast<double>(rate)) == paFormatIsSupported)
                    offer.rates.push_back(rate);
            }
        }
    }
    // Added even where the probe was skipped or refused everything: 44100 and 96000 accepted with
    // an own rate of 48000 sorts to 44100, 48000, 96000.
    if (const int32_t own = wholeRate(device.defaultRate);
        own > 0 && std::find(offer.rates.begin(), offer.rates.end(), own) == offer.rates.end())
        offer.rates.push_back(own);
    std::sort(offer.rates.begin(), offer.rates.end());
    return offer;
}

}  // namespace

std::vector<DeviceOffer> deviceOffers(const PortAudioContext& context, bool input, const std::vector<int32_t>& rates) {
    // The menu's entries: the system default, the catalog's devices in
    // order, the built-in loopback device, "Rescan devices".
    const std::vector<PaDevice>& devices = context.devices(input);
    const std::vector<PopupItem> entries = DeviceMenu::entries(context, input);
    std::vector<DeviceOffer> offers;
    if (const PaDevice* d = context.defaultDevice(input))
        offers.push_back(offerOf(context, *d, entries.front().title, input, rates));
    // Entry 0 is the system default, so devices[0] pairs with entries[1].
    for (size_t i = 0; i < devices.size(); ++i)
        offers.push_back(offerOf(context, devices[i], entries[i + 1].title, input, rates));
    std::vector<int32_t> all = rates;
    std::sort(all.begin(), all.end());
    offers.push_back({entries[devices.size() + 1].title, all, 2});
    return offers;
}

}  // namespace scopelab
