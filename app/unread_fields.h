#pragma once
// Fields the controller's design names but no operation reads. They are kept
// under their names, set where the design sets them (the control references
// when the controller is made, `t` when the cards are opened, `coefsw` at
// launch), so the design's tables can be followed into the code. The cycle
// reads the sliders and readouts through CycleControls; a new control gets no
// field here.
//
// Thread safety: GUI thread only (written there, read by nothing).

#include <cstdint>

#include "app/audio_library.h"
#include "app/window_controls.h"

namespace scopelab {

struct UnreadFields {
    explicit UnreadFields(WindowControls& c)
        : value1(&c.value1), value2(&c.value2), value3(&c.value3),
          vol1(&c.vol1), vol2(&c.vol2), vol3(&c.vol3),
          eq1(&c.eq1), eq2(&c.eq2), eq3(&c.eq3), eq4(&c.eq4), eq5(&c.eq5),
          eq6(&c.eq6), eq7(&c.eq7), eq8(&c.eq8), eq9(&c.eq9),
          oscillosw(&c.oscillosw) {}

    ReadoutField *value1, *value2, *value3;
    SliderControl *vol1, *vol2, *vol3;
    SliderControl *eq1, *eq2, *eq3, *eq4, *eq5, *eq6, *eq7, *eq8, *eq9;
    PopupControl* oscillosw;
    AFSoundcard* soundcard = nullptr;
    float t = 0;
    int32_t coefsw = 0;
    int32_t cirtotal = 0;
    double a0 = 0, a3 = 0, a4 = 0, b3 = 0, b4 = 0;
};

}  // namespace scopelab
