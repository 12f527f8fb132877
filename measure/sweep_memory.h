#pragma once
// The memory a sweep measurement holds: the sweep's float samples, the
// capture of one pass (float) and the average of the passes (double), the
// inverse spectrum and the two transform buffers of the deconvolution, and
// the two responses it returns. A sweep above kSweepMemoryBound is refused before it
// is made.
//
// Thread safety: pure functions.

#include <cstdint>

#include "base/status.h"
#include "measure/exponential_sweep.h"

namespace scopelab {

constexpr int64_t kSweepMemoryBound = int64_t{512} << 20;  // bytes

int64_t sweepMemoryBytes(const SweepPlan& plan);

// Fails with "sweep: N samples and their tail need M MiB, more than the
// 512 MiB a sweep may hold" when the plan needs more than the bound.
Status sweepMemoryFits(const SweepPlan& plan);

}  // namespace scopelab
