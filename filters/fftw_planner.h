#pragma once
// FFTW's planner (plan creation and destruction) is not thread-safe; every
// part of the program that plans takes this one lock. Executing a finished
// plan needs no lock.
//
// Thread safety: a process-wide mutex; never taken on the audio thread.

#include <mutex>

namespace scopelab {

std::mutex& fftwPlannerMutex();

}  // namespace scopelab
