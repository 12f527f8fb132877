#pragma once
// A request, noted by a signal handler, that the program stop waiting: an
// output whose reader has stopped reading gives up at its next interrupted
// write instead of waiting on, so a signal ends a run.
//
// Thread safety: a lock-free atomic; noting it is async-signal-safe.

namespace scopelab {

// The signal that asked the program to stop (0: none).
void noteStopRequest(int signal);
int stopRequest();

}  // namespace scopelab
