#pragma once
// Finding a device menu entry by a name a person types.
//
// Thread safety: GUI thread (the menu's item list belongs to it).

#include <string>
#include <vector>

#include "base/controls.h"

namespace scopelab {

// The entries of `items` that `name` stands for ("Rescan devices" never):
// the exact title when one has it; else the titles that are `name` after
// their host API prefix ("JACK Audio Connection Kit: system" for "system");
// else the titles that contain it. One entry is a match; several are the
// choices to say; none, no match.
std::vector<const PopupItem*> matchingDeviceItems(const std::vector<PopupItem>& items, const std::string& name);

// The entry `name` stands for, or null when none or several match.
const PopupItem* findDeviceItem(const PopupControl& menu, const std::string& name);

// Selects that entry (the serving card reopens on it); false when none matches.
bool selectDevice(PopupControl& menu, const std::string& name);

// The one-line message for a name that matches no entry or several: the
// flag, the name and, when several match, their titles, quoted.
std::string noSingleDeviceMessage(const std::string& flag, const std::string& name,
                                  const std::vector<const PopupItem*>& matches);

}  // namespace scopelab
