/*
 * Moves the calling thread to SCHED_FIFO, unless it already runs under a real-time policy, and
 * returns false when the system refuses.
 */
#include "audio/realtime_priority.h"

#include <pthread.h>
#include <sched.h>

namespace scopelab {

bool requestRealtimeScheduling() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
    if (policy == SCHED_FIFO || policy == SCHED_RR) return true;
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    // With Linux's range of 1 to 99 this gives 1 + 686 / 10 = 69.
    param.sched_priority = lowest + (highest - lowest) * 7 / 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace scopelab
