#pragma once
// scopelab-render --live: the controller on the host's sound cards, in real time.

#include "tools/render_options.h"

namespace scopelab::render {

// Runs the live mode; returns the exit status.
int runLive(const Options& options);

}  // namespace scopelab::render
