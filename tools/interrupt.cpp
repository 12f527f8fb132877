#include "tools/interrupt.h"

#include <atomic>
#include <csignal>

namespace scopelab::render {
namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int signal) { caught.store(signal, std::memory_order_relaxed); }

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

int interruptSignal() { return caught.load(std::memory_order_relaxed); }

int interruptedStatus() { return 128 + interruptSignal(); }

}  // namespace scopelab::render
