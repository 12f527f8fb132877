#pragma once
// One stereo block, and a wait-free hand-off of the newest one from the thread
// that pushes output to the thread that delivers input.
//
// Thread safety: see base/snapshot_exchange.h (one writer, one reader).

#include <cstdint>
#include <cstring>

#include "base/snapshot_exchange.h"
#include "engine/work_arrays.h"

namespace scopelab {

struct StereoBlock {
    int32_t samples = 0;
    float left[kWorkBufferLength] = {};
    float right[kWorkBufferLength] = {};

    void assign(const float* l, const float* r, int32_t n) {
        samples = n < 0 ? 0 : (n > kWorkBufferLength ? kWorkBufferLength : n);
        std::memcpy(left, l, sizeof(float) * static_cast<size_t>(samples));
        std::memcpy(right, r, sizeof(float) * static_cast<size_t>(samples));
    }

    // Copies n samples into l and r; what this block lacks is silence.
    void copyTo(float* l, float* r, int32_t n) const {
        const int32_t have = samples < n ? samples : n;
        std::memcpy(l, left, sizeof(float) * static_cast<size_t>(have));
        std::memcpy(r, right, sizeof(float) * static_cast<size_t>(have));
        for (int32_t j = have; j < n; ++j) l[j] = r[j] = 0.0f;
    }
};

using BlockExchange = SnapshotExchange<StereoBlock>;

}  // namespace scopelab
