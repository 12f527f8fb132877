#pragma once
// One run of scopelab-render, offline or live. Both set up the controller the
// same way, plan the run's length the same way, open the same outputs, fire
// the same timed actions and write the same final outputs with the same exit
// statuses; only the clock differs. Offline, the tool's thread runs each
// block through the offline driver. Live, the cards' threads run the cycle
// and the tool's thread does what the window's GUI thread does: it fires
// each action once the cycle has processed its block (or its sweep has
// completed), carries out the views' redraws, shows the messages and writes
// every block's readouts, handed over by the cycle through a ring.
//
// Thread safety: the tool's thread only; what the cycle hands over crosses
// through the controller's wait-free exchanges and the readout ring. Live,
// the cards are stopped on a helper thread the tool's thread waits for
// within a bound; a stop left behind (a sound server that stopped
// answering) is never joined, and the process then ends without closing
// the cards again.

#include "tools/render_options.h"

namespace scopelab::render {

// Runs what `options` asks for; returns the exit status.
int runRender(const Options& options);

}  // namespace scopelab::render
