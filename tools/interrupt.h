#pragma once
// SIGINT and SIGTERM end a run of scopelab-render cleanly: the handler only
// notes the signal, and the run loop stops at the next block and finishes its
// files. The handlers do not restart system calls, so an open that waits (a
// FIFO without a writer) returns and the run can end. SIGPIPE is ignored, so
// an output whose reader went away fails with a message.
//
// Thread safety: the note is a lock-free atomic, read from any thread.

namespace scopelab::render {

void installInterruptHandlers();
// The signal that interrupted the run, or 0.
int interruptSignal();
// The exit status of an interrupted run: 128 + the signal (130, 143).
int interruptedStatus();

}  // namespace scopelab::render
