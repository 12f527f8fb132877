#pragma once
// The device menu of one sound card: the system default first, then the
// catalog's devices, the built-in loopback device and "Rescan devices" last;
// and which of them the card uses. A chosen device is kept by its title, so a
// rescan keeps it where it is still there.
//
// Thread safety: GUI thread only (the menu and its selections belong to it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scopelab {

class DeviceCatalog;
class PopupControl;
struct PaDevice;
struct PopupItem;

class DeviceMenu {
public:
    enum class Choice { SystemDefault, Device, Loopback };

    DeviceMenu(DeviceCatalog& catalog, bool isInput);
    // The entries a menu of that direction shows for `catalog`, with their tags.
    static std::vector<PopupItem> entries(const DeviceCatalog& catalog, bool isInput);
    // Lets go of the menu if `owner` still serves it.
    ~DeviceMenu();
    DeviceMenu(const DeviceMenu&) = delete;
    DeviceMenu& operator=(const DeviceMenu&) = delete;

    // Fills `menu` and serves it for `owner` from now on (the card that served
    // it before no longer hears it), choosing the entry it shows. A selection
    // of a device calls `onChoose` with its tag (which the owner passes to
    // choose() when it is ready for the change); "Rescan devices" is handled
    // here and keeps the choice where it can.
    void attach(PopupControl* menu, const void* owner, std::function<void(int32_t tag)> onChoose);

    // Chooses the entry of a menu tag; an unknown tag (a fresh menu) means the
    // system default. With no device at all the loopback device is chosen,
    // with a message. The menu shows the entry chosen.
    void choose(int32_t tag);

    Choice choice() const { return choice_; }
    // The title of the device chosen now.
    std::string title() const;
    // The device of the system default or of a chosen device, or null when
    // it is not there (not asked for the loopback device).
    const PaDevice* chosenDevice() const;

private:
    void fill();
    void onSelection();
    int32_t loopbackTag() const;

    DeviceCatalog& catalog_;
    const bool isInput_;
    PopupControl* menu_ = nullptr;
    const void* owner_ = nullptr;
    std::function<void(int32_t)> onChoose_;
    Choice choice_ = Choice::SystemDefault;
    std::string deviceTitle_;  // for Choice::Device
    bool selecting_ = false;
};

}  // namespace scopelab
