/*
 * Keeps the last noted signal for waiting loops to poll.
 */
#include "base/stop_request.h"

#include <atomic>

namespace scopelab {
namespace {

std::atomic<int> requested{0};
// A lock here could deadlock a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void noteStopRequest(int signal) { requested.store(signal, std::memory_order_relaxed); }

int stopRequest() { return requested.load(std::memory_order_relaxed); }

}  // namespace scopelab
