#pragma once
// The one place tests and benchmarks make a controller, so a change of its
// constructor touches nothing else; and the tests' way to the switches the
// cycle reads, which the window sets only through its actions.
//
// Thread safety: the test's thread, as the controller's GUI thread; the
// switches follow engine/cycle_switches.h.

#include <memory>
#include <utility>
#include <vector>

#include "app/oscilloscope.h"

namespace scopelab::testing {

// The views a controller feeds, in the order the cycle feeds them (nulls are
// left out): `{&display, &spectrum}`.
using ControllerViews = std::vector<ViewSink*>;

// A controller on `library` and `controls`, not yet launched. The result is
// made in place (`Oscilloscope osc = makeController(...)`, or a member's
// initializer).
inline Oscilloscope makeController(AudioLibrary& library, WindowControls& controls, ControllerViews views = {}) {
    return Oscilloscope(library, controls, std::move(views));
}

// The same, owned; for fixtures that make and drop controllers as they go.
inline std::unique_ptr<Oscilloscope> makeOwnedController(AudioLibrary& library, WindowControls& controls,
                                                         ControllerViews views = {}) {
    return std::unique_ptr<Oscilloscope>(new Oscilloscope(makeController(library, controls, std::move(views))));
}

struct ControllerSeam {
    // The switches, for a test that sets one without the action that would
    // also remake the cards (a rate for a compile, a mode for one block).
    static CycleSwitches& switches(Oscilloscope& controller) { return controller.switches_; }
};

}  // namespace scopelab::testing
