#pragma once
// The controller's example actions (example1() ...) by the number of the
// example in script/examples.h, for the window's buttons and the tool.

#include "app/oscilloscope.h"
#include "script/examples.h"

namespace scopelab {

// Puts example `number` (1 to kExampleCount) into the script view through
// the controller's action for it; nothing for any other number.
inline void putExample(Oscilloscope& controller, int number) {
    static_assert(kExampleCount == 4, "one controller action per example of the list");
    switch (number) {
        case 1: controller.example1(); break;
        case 2: controller.example2(); break;
        case 3: controller.example3(); break;
        case 4: controller.example4(); break;
        default: break;
    }
}

}  // namespace scopelab
