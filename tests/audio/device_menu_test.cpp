// A sound card's device menu over a fixed catalog: its entries, the choice a
// tag makes, a rescan that keeps the choice, no device at all, an entry
// chosen before a card serves the menu, and the entries a typed name means.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/controls.h"
#include "audio/device_catalog.h"
#include "audio/device_choice.h"
#include "audio/device_menu.h"
#include "audio/portaudio_library.h"

namespace scopelab {
namespace {

// Input devices only; a rescan puts `next` in place of the list.
struct FixedCatalog : DeviceCatalog {
    // What devices(false) returns: nothing fills it, so the catalog has no output device.
    std::vector<PaDevice> list, next, none;
    int defaultIndex = 0;  // -1: no default device
    std::vector<std::string> messages;
    int rescans = 0;

    const std::vector<PaDevice>& devices(bool input) const override { return input ? list : none; }
    // The range is checked against the current list, so an empty list gives null even with
    // defaultIndex at 0. Otherwise the result points into `list` itself, which the tests compare
    // by address.
    const PaDevice* defaultDevice(bool input) const override {
        return input && defaultIndex >= 0 && defaultIndex < static_cast<int>(list.size()) ? &list[defaultIndex] : nullptr;
    }
    bool rescan() override {
        ++rescans;
        // A copy, so a second rescan without a new `next` gives the same list again. Device
        // pointers taken before this assignment must not be used after it.
        list = next;
        return true;
    }
    // The interface declares report() const, hence the cast to record the message. Writing through
    // it is well defined because the tests' catalogs are not const objects.
    void report(const std::string& message) const override { const_cast<FixedCatalog*>(this)->messages.push_back(message); }
};

PaDevice device(const std::string& title) {
    PaDevice d;
    d.title = title;
    d.channels = 2;
    return d;
}

// In menu order, so comparing the result checks the order of the entries too.
std::vector<std::string> titles(const PopupControl& menu) {
    std::vector<std::string> t;
    for (const PopupItem& item : menu.items()) t.push_back(item.title);
    return t;
}

// The first entry with this title, or -1 if there is none. Tags are looked up anew after a rescan,
// since a device's place in the list may have changed.
int32_t tagOf(const PopupControl& menu, const std::string& title) {
    for (const PopupItem& item : menu.items()) {
        if (item.title == title) return item.tag;
    }
    return -1;
}

TEST(DeviceMenu, ListsTheDefaultTheDevicesTheLoopbackAndTheRescanAndChoosesByTag) {
    FixedCatalog catalog;
    catalog.list = {device("ALSA: a"), device("ALSA: b")};
    PopupControl menu;
    DeviceMenu devices(catalog, true);
    std::vector<int32_t> chosen;
    // The handler only records the tag, so a selection and the choice made from it can be checked
    // apart.
    devices.attach(&menu, &devices, [&](int32_t tag) { chosen.push_back(tag); });
    EXPECT_EQ(titles(menu), (std::vector<std::string>{PortAudioLibrary::kDefaultTitle, "ALSA: a", "ALSA: b",
                                                       PortAudioLibrary::kLoopbackTitle, PortAudioLibrary::kRescanTitle}));
    // A fresh menu shows the system default, which is the catalog's default.
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::SystemDefault);
    EXPECT_EQ(menu.selectedTag(), tagOf(menu, PortAudioLibrary::kDefaultTitle));
    // The menu shows the default entry while title() gives the device behind it: defaultIndex 0 is
    // "ALSA: a".
    EXPECT_EQ(devices.title(), "ALSA: a");
    EXPECT_EQ(devices.chosenDevice(), &catalog.list[0]);

    // A selection goes to the owner, which makes the choice.
    menu.selectTag(tagOf(menu, "ALSA: b"));
    // Exactly one call: attaching the menu did not reach the handler, only the selection did. It
    // is an ASSERT because back() below needs an element.
    ASSERT_EQ(chosen, std::vector<int32_t>{tagOf(menu, "ALSA: b")});
    devices.choose(chosen.back());
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::Device);
    EXPECT_EQ(devices.title(), "ALSA: b");
    EXPECT_EQ(devices.chosenDevice(), &catalog.list[1]);
    devices.choose(tagOf(menu, PortAudioLibrary::kLoopbackTitle));
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::Loopback);
    EXPECT_EQ(devices.title(), PortAudioLibrary::kLoopbackTitle);
    EXPECT_TRUE(catalog.messages.empty());
}

TEST(DeviceMenu, RescanKeepsTheChosenDeviceWhereItIsStillThereAndFallsBackWhereNot) {
    FixedCatalog catalog;
    catalog.list = {device("ALSA: a"), device("ALSA: b")};
    PopupControl menu;
    DeviceMenu devices(catalog, true);
    // Here the handler makes the choice at once, so selecting an entry is enough.
    devices.attach(&menu, &devices, [&](int32_t tag) { devices.choose(tag); });
    menu.selectTag(tagOf(menu, "ALSA: b"));

    // "ALSA: b" moves one place down: the menu follows it there.
    catalog.next = {device("ALSA: new"), device("ALSA: a"), device("ALSA: b")};
    menu.selectTag(PortAudioLibrary::kRescanTag);
    EXPECT_EQ(catalog.rescans, 1);
    // Three devices plus the default, loopback and rescan entries.
    EXPECT_EQ(titles(menu).size(), 6u);
    EXPECT_EQ(devices.title(), "ALSA: b");
    EXPECT_EQ(menu.selectedTag(), tagOf(menu, "ALSA: b"));
    // "ALSA: b" went from index 1 to 2, and index 1 now holds "ALSA: a": a choice kept by position
    // would have landed on the wrong device.
    EXPECT_EQ(devices.chosenDevice(), &catalog.list[2]);

    // Gone: the system default.
    catalog.next = {device("ALSA: a")};
    menu.selectTag(PortAudioLibrary::kRescanTag);
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::SystemDefault);
    EXPECT_EQ(menu.selectedTag(), tagOf(menu, PortAudioLibrary::kDefaultTitle));

    // The loopback device stays chosen however the list changes.
    menu.selectTag(tagOf(menu, PortAudioLibrary::kLoopbackTitle));
    catalog.next = {device("ALSA: a"), device("ALSA: c"), device("ALSA: d")};
    menu.selectTag(PortAudioLibrary::kRescanTag);
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::Loopback);
    EXPECT_EQ(menu.selectedTag(), tagOf(menu, PortAudioLibrary::kLoopbackTitle));
}

TEST(DeviceMenu, WithNoDeviceTheLoopbackIsChosenWithAMessage) {
    FixedCatalog catalog;
    catalog.defaultIndex = -1;
    PopupControl menu;
    DeviceMenu devices(catalog, true);
    // Attaching alone must settle on the loopback and report it. No entry is selected in this
    // test, so it needs no handler.
    devices.attach(&menu, &devices, nullptr);
    EXPECT_EQ(devices.choice(), DeviceMenu::Choice::Loopback);
    EXPECT_EQ(menu.selectedTag(), tagOf(menu, PortAudioLibrary::kLoopbackTitle));
    ASSERT_EQ(catalog.messages.size(), 1u);
    EXPECT_EQ(catalog.messages[0], "No sound card found for input: using the built-in loopback device.");
}

TEST(DeviceMenu, TheMenuIsLetGoOnlyByTheMenuThatServesIt) {
    FixedCatalog catalog;
    catalog.list = {device("ALSA: a")};
    PopupControl menu;
    int firstHeard = 0, secondHeard = 0;
    // Held by pointer so that it can be destroyed while the menu and the second DeviceMenu live
    // on.
    auto first = std::make_unique<DeviceMenu>(catalog, true);
    first->attach(&menu, first.get(), [&](int32_t) { ++firstHeard; });
    DeviceMenu second(catalog, true);
    // Attaching to the same menu takes it over from the first.
    second.attach(&menu, &second, [&](int32_t) { ++secondHeard; });
    first.reset();  // no longer the menu's server: leaves it to the second
    menu.selectTag(tagOf(menu, "ALSA: a"));
    EXPECT_EQ(firstHeard, 0);
    EXPECT_EQ(secondHeard, 1);
    // The entry must have outlived the first one's destruction: at() throws if it was removed.
    EXPECT_EQ(catalog.menuOwners.at(&menu), &second);
}

// The entries shown before a card serves the menu are the ones it fills in:
// the card opens on the one chosen, and with no device at all says nothing
// of a missing sound card when that one is the loopback.
TEST(DeviceMenu, AnEntryChosenBeforeTheCardServesTheMenuIsTheCardsChoice) {
    for (const bool noDevice : {false, true}) {
        FixedCatalog catalog;
        if (noDevice) {
            catalog.defaultIndex = -1;
        } else {
            catalog.list = {device("ALSA: a"), device("ALSA: b")};
        }
        const std::string title = noDevice ? PortAudioLibrary::kLoopbackTitle : "ALSA: b";
        PopupControl menu;
        menu.setItems(DeviceMenu::entries(catalog, true));
        menu.showTag(tagOf(menu, title));
        DeviceMenu devices(catalog, true);
        devices.attach(&menu, &devices, nullptr);
        EXPECT_EQ(devices.title(), title);
        EXPECT_EQ(menu.selectedTag(), tagOf(menu, title));
        EXPECT_TRUE(catalog.messages.empty()) << catalog.messages.front();
    }
}

TEST(DeviceChoice, ANameMeansItsWholeTitleElseItsDevicesNameElseThePartOfTitles) {
    FixedCatalog catalog;
    catalog.list = {device("ALSA: system"), device("JACK Audio Connection Kit: system"),
                    device("JACK Audio Connection Kit: pulse"), device("ALSA: ALSA: pulse")};
    const std::vector<PopupItem> entries = DeviceMenu::entries(catalog, true);
    const struct {
        std::string name;
        std::vector<std::string> matches;
    } cases[] = {
        {"JACK Audio Connection Kit: pulse", {"JACK Audio Connection Kit: pulse"}},
        {"ALSA: pulse", {"ALSA: ALSA: pulse"}},  // a whole title before a device's name
        {"system", {"ALSA: system", "JACK Audio Connection Kit: system"}},
        {"JACK", {"JACK Audio Connection Kit: system", "JACK Audio Connection Kit: pulse"}},
        {"loop", {PortAudioLibrary::kLoopbackTitle}},
        {"default", {PortAudioLibrary::kDefaultTitle}},
        {"Rescan", {}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const PopupItem* item : matchingDeviceItems(entries, c.name)) found.push_back(item->title);
        EXPECT_EQ(found, c.matches) << c.name;
    }
    // One match is a device; none or several are said with the flag.
    std::vector<const PopupItem*> two = matchingDeviceItems(entries, "system");
    EXPECT_EQ(noSingleDeviceMessage("--input-device", "system", two),
              "--input-device: \"system\" matches 2 devices: \"ALSA: system\", \"JACK Audio Connection Kit: "
              "system\"; give one of them whole");
    EXPECT_EQ(noSingleDeviceMessage("--output-device", "x", {}),
              "--output-device: no device matches \"x\" (--list-devices lists them)");
}

}  // namespace
}  // namespace scopelab
