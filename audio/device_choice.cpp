/*
 * Resolves a typed name to a menu entry in one pass, preferring an exact match over a partial one.
 */
#include "audio/device_choice.h"

#include "audio/portaudio_library.h"

namespace scopelab {

const PopupItem* findDeviceItem(const PopupControl& menu, const std::string& name) {
    const PopupItem* partial = nullptr;
    int partials = 0;
    for (const PopupItem& item : menu.items()) {
        if (item.tag == PortAudioLibrary::kRescanTag) continue;
        const auto colon = item.title.find(": ");
        // Returns at once, even if partial matches came earlier; among equal titles the first
        // wins.
        if (item.title == name || (colon != std::string::npos && item.title.substr(colon + 2) == name)) return &item;
        if (item.title.find(name) != std::string::npos) {
            partial = &item;
            ++partials;
        }
    }
    // With two partial matches the name is ambiguous, so neither is returned.
    return partials == 1 ? partial : nullptr;
}

bool selectDevice(PopupControl& menu, const std::string& name) {
    const PopupItem* item = findDeviceItem(menu, name);
    if (!item) return false;
    menu.selectTag(item->tag);
    return true;
}

}  // namespace scopelab
