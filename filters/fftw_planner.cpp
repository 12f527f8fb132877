/*
 * Hands every caller the same lock object.
 */
#include "filters/fftw_planner.h"

namespace scopelab {

std::mutex& fftwPlannerMutex() {
    // Built once, on first call, even when threads race.
    static std::mutex mutex;
    return mutex;
}

}  // namespace scopelab
