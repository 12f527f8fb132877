#pragma once
// The transform length of a sweep's deconvolution, and the memory a sweep
// measurement holds: the sweep's float samples, the
// capture of one pass (float) and the average of the passes (double), the
// inverse spectrum and the two transform buffers of the deconvolution, and
// the two responses it returns. A sweep above kSweepMemoryBound is refused before it
// is made (planSweep refuses it).
//
// Thread safety: pure functions.

#include <cstdint>

#include "base/status.h"
#include "measure/exponential_sweep.h"

namespace scopelab {

constexpr int64_t kSweepMemoryBound = int64_t{512} << 20;  // bytes

// The smallest 2^a 3^b 5^c at or above n (n >= 1).
int64_t sweepTransformLength(int64_t n);

// What the deconvolution transforms: the capture and the harmonics' reach.
int64_t sweepTransformLength(const SweepPlan& plan);

int64_t sweepMemoryBytes(const SweepPlan& plan);

// Fails with "sweep: N samples and their tail need M MiB, more than the
// 512 MiB a sweep may hold" when the plan needs more than the bound.
Status sweepMemoryFits(const SweepPlan& plan);

}  // namespace scopelab
