#pragma once
// What scopelab-render sets up before its first block, offline or live: the
// script or example (compiled) and every --set, in order.

#include <optional>

#include "tools/render_options.h"

namespace scopelab {
class Oscilloscope;
struct WindowControls;
}  // namespace scopelab

namespace scopelab::render {

// Nothing when the run may go on, else the exit status (after a message).
std::optional<int> prepareNetwork(Oscilloscope& controller, WindowControls& controls, const Options& options);

}  // namespace scopelab::render
