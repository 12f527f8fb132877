/*
 * Resolves a typed name to device menu entries by three grades of match, the strictest that finds
 * something winning. A single match can be selected in the menu; none or several can be put into a
 * message instead. The matches point into the item list they were found in, so they hold only
 * while that list stays unchanged.
 */
#include "audio/device_choice.h"

#include "audio/portaudio_library.h"

namespace scopelab {

std::vector<const PopupItem*> matchingDeviceItems(const std::vector<PopupItem>& items, const std::string& name) {
    std::vector<const PopupItem*> exact, named, partial;
    for (const PopupItem& item : items) {
        if (item.tag == PortAudioLibrary::kRescanTag) continue;
        // Only the first ": " ends the host prefix, so "ALSA: hw: 0" is compared as "hw: 0".
        const auto colon = item.title.find(": ");
        if (item.title == name) exact.push_back(&item);
        if (colon != std::string::npos && item.title.substr(colon + 2) == name) named.push_back(&item);
        // An empty name is found in every title, so it gathers every entry but the rescan one.
        if (item.title.find(name) != std::string::npos) partial.push_back(&item);
    }
    // Two entries of one title are one device as far as a name can tell: the first is it.
    if (!exact.empty()) return {exact.front()};
    if (!named.empty()) return named;
    return partial;
}

const PopupItem* findDeviceItem(const PopupControl& menu, const std::string& name) {
    const std::vector<const PopupItem*> matches = matchingDeviceItems(menu.items(), name);
    return matches.size() == 1 ? matches.front() : nullptr;
}

bool selectDevice(PopupControl& menu, const std::string& name) {
    const PopupItem* item = findDeviceItem(menu, name);
    if (!item) return false;
    menu.selectTag(item->tag);
    return true;
}

std::string noSingleDeviceMessage(const std::string& flag, const std::string& name,
                                  const std::vector<const PopupItem*>& matches) {
    if (matches.empty())
        return flag + ": no device matches \"" + name + "\" (--list-devices lists them)";
    std::string message = flag + ": \"" + name + "\" matches " + std::to_string(matches.size()) + " devices:";
    // Titles A: x and B: x are appended as "A: x", "B: x", with the comma before each title but
    // the first.
    for (size_t i = 0; i < matches.size(); ++i) message += (i ? ", \"" : " \"") + matches[i]->title + "\"";
    return message + "; give one of them whole";
}

}  // namespace scopelab
