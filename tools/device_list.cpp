/*
 * Writes the audio library's device offers as tab-separated lines on stdout, and sets a popup menu
 * to the single entry that a given name matches. The listing opens its own PortAudioLibrary; the
 * choice uses the caller's.
 */
#include "tools/device_list.h"

#include <cstdio>

#include "audio/device_choice.h"
#include "audio/portaudio_library.h"

namespace scopelab::render {

std::string deviceListLine(bool input, const DeviceOffer& offer) {
    std::string title = offer.title;
    // Tabs part the fields and a newline ends the record, so either one inside a title would break
    // the line up.
    for (char& c : title) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    std::string rates;
    // Rates 44100 and 48000 give "44100,48000"; no rates leave "rates=" with nothing after it.
    for (const int32_t rate : offer.rates) rates += (rates.empty() ? "" : ",") + std::to_string(rate);
    return std::string(input ? "input" : "output") + '\t' + title + "\trates=" + rates +
           "\tchannels=" + std::to_string(offer.channels);
}

int listDevices() {
    const PortAudioLibrary library;
    std::string text;
    for (const bool input : {true, false}) {
        for (const DeviceOffer& offer : library.deviceOffers(input)) text += deviceListLine(input, offer) + '\n';
    }
    // Output is buffered, so a full disk or closed pipe may show only at the flush.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "scopelab-render: --list-devices: the standard output cannot be written\n");
        return 1;
    }
    return 0;
}

bool chooseNamedDevice(const PortAudioLibrary& library, PopupControl& menu, bool input, const std::string& name,
                       const char* flag) {
    if (name.empty()) return true;
    std::vector<PopupItem> entries = library.deviceMenuEntries(input);
    const std::vector<const PopupItem*> matches = matchingDeviceItems(entries, name);
    // The menu is untouched so far, so a refusal keeps its old items.
    if (matches.size() != 1) {
        std::fprintf(stderr, "scopelab-render: %s\n", noSingleDeviceMessage(flag, name, matches).c_str());
        return false;
    }
    // The matches are pointers to items, so the tag is copied before the entries are moved away.
    const int32_t tag = matches.front()->tag;
    menu.setItems(std::move(entries));
    menu.showTag(tag);
    return true;
}

}  // namespace scopelab::render
