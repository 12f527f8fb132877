#include "tools/interrupt.h"

#include "base/stop_request.h"

#include <atomic>
#include <csignal>

namespace scopelab::render {
namespace {

extern "C" void noteSignal(int signal) { noteStopRequest(signal); }

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away is a write that fails (EPIPE), reported by
    // name, not a silent end of the program.
    signal(SIGPIPE, SIG_IGN);
}

int interruptSignal() { return stopRequest(); }

int interruptedStatus() { return 128 + interruptSignal(); }

}  // namespace scopelab::render
