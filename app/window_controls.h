#pragma once
// The controls of the main window that the controller refers to, as control
// models. The window (or the headless tool) owns one of these and binds its
// widgets to it; the controller keeps pointers to the members.
//
// Thread safety: see base/controls.h for each kind of control.

#include <cstdint>

#include "app/message_kind.h"
#include "base/controls.h"

namespace scopelab {

struct WindowControls {
    // Referred to by the controller's fields of the same name.
    PopupControl popup;        // input device menu
    TextFieldControl file{"test"};
    ReadoutField value1, value2, value3;
    TextFieldControl errtext;
    // What errtext's message is about; set before errtext changes
    // (Oscilloscope::showMessage), so errtext's listeners read the new kind.
    MessageKind errkind = MessageKind::kNone;
    // The script line (from 1) errtext's message is about, 0 for none; set
    // with errkind. A compile error names the line the compiler stopped at.
    int32_t errline = 0;
    TextViewControl list;
    SliderControl vol1{0.5f}, vol2{0.5f}, vol3{0.5f};   // 0 to 1
    SliderControl eq1{100.0f}, eq2{100.0f}, eq3{100.0f}, eq4{100.0f}, eq5{100.0f},
        eq6{100.0f}, eq7{100.0f}, eq8{100.0f}, eq9{100.0f};  // percent, 0 to 200
    PopupControl deviceMenu;   // output device menu
    PopupControl oscillosw;    // not read by any operation
    ProgressControl progress;

    // Senders of the controller's actions.
    PopupControl rateMenu;      // ratechanged: tags 1..3
    PopupControl sizeMenu;      // sizechanged: tags 1..3
    PopupControl safetyMenu;    // safetyChanged: tags 1..3
    PopupControl channelMenu;   // channelChanged: tag 1 sound card, other tags sound file
    PopupControl oscilloMenu;   // oscilloChanged: tag 1 time traces, other tags X-Y
    ToggleControl playButton;   // openFile:
};

}  // namespace scopelab
