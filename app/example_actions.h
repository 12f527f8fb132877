#pragma once
// The controller's example actions (example1() ...) by the number of the
// example in script/examples.h, for the window's buttons and the tool.

#include "app/oscilloscope.h"
#include "script/examples.h"

namespace scopelab {

// Puts example `number` (1 to kExampleCount) into the script view through
// the controller's action for it; nothing for any other number.
inline void putExample(Oscilloscope& controller, int number) {
    static constexpr void (Oscilloscope::*kActions[])() = {&Oscilloscope::example1, &Oscilloscope::example2,
                                                          &Oscilloscope::example3, &Oscilloscope::example4};
    static_assert(std::size(kActions) == kExampleCount, "one controller action per example of the list");
    if (number < 1 || number > kExampleCount) return;
    (controller.*kActions[number - 1])();
}

}  // namespace scopelab
