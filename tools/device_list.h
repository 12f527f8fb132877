#pragma once
// scopelab-render --list-devices, and the choice of a named device before
// the cards serve their menus.

#include <string>
#include <vector>

#include "audio/device_offers.h"
#include "base/controls.h"

namespace scopelab {
class PortAudioLibrary;
}

namespace scopelab::render {

// One line of the list: "input" or "output", the menu entry, "rates=" the
// rising rates in Hz with commas, "channels=" the device's channel count,
// separated by tabs (a tab or line break inside a title becomes a space).
std::string deviceListLine(bool input, const DeviceOffer& offer);

// Prints the lines of every input entry, then of every output entry; 0, or
// 1 when the standard output cannot take them.
int listDevices();

// Fills `menu` with the library's entries for that direction and shows the
// one `name` stands for, so the card that serves the menu opens on it; an
// empty name leaves the menu alone. False, after one line on stderr naming
// the flag and the name (and the entries that match, when several do), when
// not exactly one matches.
bool chooseNamedDevice(const PortAudioLibrary& library, PopupControl& menu, bool input, const std::string& name,
                       const char* flag);

}  // namespace scopelab::render
