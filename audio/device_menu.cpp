/*
 * Keeps one popup menu in step with the catalog's devices for one direction and remembers what is
 * chosen: the system default, a device by its title, or the loopback. Tags follow list positions
 * and shift with a rescan, so the title is what carries a device choice across one. attach() comes
 * first: it fills the menu, hooks its selection and settles the initial choice. Later selections
 * either rescan here or go to the owner's callback.
 */
#include "audio/device_menu.h"

#include <utility>
#include <vector>

#include "base/controls.h"
#include "audio/device_catalog.h"
#include "audio/portaudio_library.h"

namespace scopelab {
namespace {

constexpr int32_t kDefaultTag = 1;
constexpr int32_t kFirstDeviceTag = 2;

}  // namespace

DeviceMenu::DeviceMenu(DeviceCatalog& catalog, bool isInput) : catalog_(catalog), isInput_(isInput) {}

// Another card may have attached to the same menu since and replaced the entry in menuOwners; the
// callback is then that card's and stays in place.
DeviceMenu::~DeviceMenu() {
    if (!menu_) return;
    auto owner = catalog_.menuOwners.find(menu_);
    if (owner != catalog_.menuOwners.end() && owner->second == owner_) {
        menu_->setOnSelect(nullptr);
        catalog_.menuOwners.erase(owner);
    }
}

void DeviceMenu::attach(PopupControl* menu, const void* owner, std::function<void(int32_t)> onChoose) {
    if (!menu) return;
    menu_ = menu;
    owner_ = owner;
    onChoose_ = std::move(onChoose);
    catalog_.menuOwners[menu] = owner;
    fill();
    menu->setOnSelect([this] { onSelection(); });
    choose(menu->selectedTag());
}

int32_t DeviceMenu::loopbackTag() const {
    // With two devices the tags run 1 for the default, 2 and 3 for the devices and 4 for the
    // loopback; a third device moves the loopback to 5.
    return kFirstDeviceTag + static_cast<int32_t>(catalog_.devices(isInput_).size());
}

std::string DeviceMenu::title() const {
    switch (choice_) {
        case Choice::Loopback: return PortAudioLibrary::kLoopbackTitle;
        case Choice::Device: return deviceTitle_;
        case Choice::SystemDefault: break;
    }
    const PaDevice* d = catalog_.defaultDevice(isInput_);
    return d ? d->title : PortAudioLibrary::kDefaultTitle;
}

std::vector<PopupItem> DeviceMenu::entries(const DeviceCatalog& catalog, bool isInput) {
    const auto& devices = catalog.devices(isInput);
    std::vector<PopupItem> items;
    items.push_back({PortAudioLibrary::kDefaultTitle, kDefaultTag});
    for (size_t i = 0; i < devices.size(); ++i) {
        items.push_back({devices[i].title, kFirstDeviceTag + static_cast<int32_t>(i)});
    }
    items.push_back({PortAudioLibrary::kLoopbackTitle, kFirstDeviceTag + static_cast<int32_t>(devices.size())});
    items.push_back({PortAudioLibrary::kRescanTitle, PortAudioLibrary::kRescanTag});
    return items;
}

void DeviceMenu::fill() { menu_->setItems(entries(catalog_, isInput_)); }

// Turns a tag into a choice. A tag that is neither a device nor the loopback falls back to the
// system default, or to the loopback with a report when there is no default device. `tag` is
// rewritten on the way, so the menu shows the entry really in use.
void DeviceMenu::choose(int32_t tag) {
    const auto& devices = catalog_.devices(isInput_);
    const int32_t loopback = loopbackTag();
    if (tag >= kFirstDeviceTag && tag < loopback) {
        choice_ = Choice::Device;
        deviceTitle_ = devices[static_cast<size_t>(tag - kFirstDeviceTag)].title;
    } else if (tag == loopback) {
        choice_ = Choice::Loopback;
    } else if (catalog_.defaultDevice(isInput_)) {
        choice_ = Choice::SystemDefault;
        tag = kDefaultTag;
    } else {
        choice_ = Choice::Loopback;
        tag = loopback;
        catalog_.report(std::string("No sound card found for ") + (isInput_ ? "input" : "output") +
                        ": using the built-in loopback device.");
    }
    if (menu_ && menu_->selectedTag() != tag) menu_->showTag(tag);
}

void DeviceMenu::onSelection() {
    // Selections raised while one is being handled, for instance from within the callback, are
    // dropped here.
    if (selecting_ || !menu_) return;
    selecting_ = true;
    const int32_t tag = menu_->selectedTag();
    if (tag == PortAudioLibrary::kRescanTag) {
        // Taken before the rescan, because the old tag may stand for another device in the new
        // list.
        const std::string previous = title();
        const Choice previousChoice = choice_;
        catalog_.rescan();
        fill();
        // Stays the default when the device chosen before is gone from the new list.
        int32_t again = kDefaultTag;
        if (previousChoice == Choice::Loopback) {
            again = loopbackTag();
        } else if (previousChoice == Choice::Device) {
            for (const PopupItem& item : menu_->items()) {
                if (item.title == previous) again = item.tag;
            }
        }
        choose(again);
        menu_->showTag(again);
    } else if (onChoose_) {
        // Only the tag is passed on; choice_ is not changed at this point.
        onChoose_(tag);
    }
    selecting_ = false;
}

const PaDevice* DeviceMenu::chosenDevice() const {
    if (choice_ == Choice::SystemDefault) return catalog_.defaultDevice(isInput_);
    // Looked up by title on each call, so a device that moved in the list is still found and one
    // that vanished gives null.
    for (const PaDevice& d : catalog_.devices(isInput_)) {
        if (d.title == deviceTitle_) return &d;
    }
    return nullptr;
}

}  // namespace scopelab
