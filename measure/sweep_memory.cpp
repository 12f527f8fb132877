/*
 * Sizes the deconvolution's transform and adds up the bytes a sweep's buffers take from it, so
 * that a plan can be refused before anything is allocated.
 */
#include "measure/sweep_memory.h"

#include <algorithm>
#include <string>

namespace scopelab {

int64_t sweepTransformLength(int64_t n) {
    int64_t best = int64_t{1};
    while (best < n) best *= 2;
    // Each odd factor is doubled until it reaches n. For n = 100, best falls from 128 to 108 (4 x
    // 27), then to 100 (4 x 25). A factor at or above best cannot improve on it, which ends the
    // loops.
    for (int64_t five = 1; five < best; five *= 5) {
        for (int64_t three = five; three < best; three *= 3) {
            int64_t m = three;
            while (m < n) m *= 2;
            best = std::min(best, m);
        }
    }
    return best;
}

int64_t sweepTransformLength(const SweepPlan& plan) {
    return sweepTransformLength(std::max<int64_t>(plan.captureLength() + plan.harmonicReach(), 1));
}

int64_t sweepMemoryBytes(const SweepPlan& plan) {
    const int64_t capture = plan.captureLength();
    const int64_t n = sweepTransformLength(plan);
    const int64_t bins = n / 2 + 1;
    // The sweep, one pass and the average; the inverse spectrum and the two
    // transform buffers; the two responses.
    return 4 * plan.length + 4 * capture + 8 * capture + 16 * bins + 2 * 16 * bins + 2 * 8 * n;
}

Status sweepMemoryFits(const SweepPlan& plan) {
    const int64_t bytes = sweepMemoryBytes(plan);
    if (bytes <= kSweepMemoryBound) return {};
    constexpr int64_t kMiB = int64_t{1} << 20;
    // The need is rounded up, so one byte over the bound reads 513 MiB, not 512.
    return Status::failure("sweep: " + std::to_string(plan.length) + " samples and their tail need " +
                           std::to_string((bytes + kMiB - 1) / kMiB) + " MiB, more than the " +
                           std::to_string(kSweepMemoryBound / kMiB) + " MiB a sweep may hold");
}

}  // namespace scopelab
