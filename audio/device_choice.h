#pragma once
// Finding a device menu entry by a name a person types.
//
// Thread safety: GUI thread (the menu's item list belongs to it).

#include <string>

#include "base/controls.h"

namespace scopelab {

// The entry `name` stands for: the exact title, the title after its host API
// prefix ("JACK Audio Connection Kit: system" for "system"), or else the only
// title that contains it. Null when none or several match.
const PopupItem* findDeviceItem(const PopupControl& menu, const std::string& name);

// Selects that entry (the serving card reopens on it); false when none matches.
bool selectDevice(PopupControl& menu, const std::string& name);

}  // namespace scopelab
