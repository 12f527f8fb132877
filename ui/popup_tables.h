/*
 * These constants pair each menu title with the integer tag that identifies the choice. In each
 * list the tags run from 1 without a gap in the order shown, so a tag is the item's position plus
 * one. Titles are display text only, so a change to a tag's meaning has to be made here and where
 * the tag is read. Being inline, each list is one object shared by the files that include it.
 */
#pragma once
// The items of the window's pop-ups: the tag each action reads and a title
// that says the value it stands for.

#include <vector>

#include "base/controls.h"

namespace scopelab::popups {

// Each tag doubles the rate: 48000 times 2 to the power (tag - 1), so tag 3 is 192000.
inline const std::vector<PopupItem> kSampleRate = {{"48000 Hz", 1}, {"96000 Hz", 2}, {"192000 Hz", 3}};
inline const std::vector<PopupItem> kBlockLength = {{"512 samples", 1}, {"1024 samples", 2}, {"2048 samples", 3}};
inline const std::vector<PopupItem> kSource = {{"Sound card", 1}, {"Sound file", 2}};
inline const std::vector<PopupItem> kOscilloscopeMode = {{"Time traces", 1}, {"X\u2013Y", 2}};
inline const std::vector<PopupItem> kVerticalScale = {
    {"0.1 / div", 1}, {"0.2 / div", 2}, {"0.5 / div", 3}, {"1 / div", 4}, {"2 / div", 5}};
inline const std::vector<PopupItem> kTimeScale = {{"0.1 ms", 1}, {"0.2 ms", 2}, {"0.5 ms", 3}, {"1 ms", 4},
                                                  {"2 ms", 5},   {"5 ms", 6},   {"10 ms", 7}};
inline const std::vector<PopupItem> kTriggerMode = {{"Free run", 1}, {"Triggered", 2}};
// The level falls 10 dB per tag, 30 - 10 * tag, so tag 3 is 0 dB and tag 6 is -30 dB. The escape
// is the typographic minus sign, not an ASCII hyphen.
inline const std::vector<PopupItem> kReferenceLevel = {{"20 dB", 1},        {"10 dB", 2},
                                                       {"0 dB", 3},         {"\u221210 dB", 4},
                                                       {"\u221220 dB", 5},  {"\u221230 dB", 6}};
inline const std::vector<PopupItem> kDbScale = {
    {"20 dB / div", 1}, {"10 dB / div", 2}, {"5 dB / div", 3}, {"2 dB / div", 4}, {"1 dB / div", 5}};

}  // namespace scopelab::popups
