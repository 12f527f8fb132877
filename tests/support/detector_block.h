#pragma once
// One block of a point's dwell as the cycle hands it to the precise
// detector, for tests that feed a detector blocks they make themselves.

#include <cstdint>

#include "measure/precise_detector.h"

namespace scopelab::testing {

// Where a block lies in the sweep.
struct SweepPlace {
    int32_t rate = 48000, block = 512;
    int32_t count = 1, inten = 1;  // the block's count in the dwell; count inten + 1 draws
    int32_t index = 0, steps = 1;  // the point, of the sweep's points
    double hz = 0;                 // the point's frequency
    uint64_t path = 1;             // the cycle's path count
};

// Sets `b`'s samples and place (through one network); what else a block
// hands over (its dropouts, the known latency) stays as the caller set it.
inline void fillDetectorBlock(DetectorBlock& b, const float* inPhase, const float* quadrature,
                              const float* returning, const SweepPlace& at) {
    b.inPhase = inPhase;
    b.quadrature = quadrature;
    b.returning = returning;
    b.samples = b.block = at.block;
    b.rate = at.rate;
    b.count = at.count;
    b.inten = at.inten;
    b.draws = at.count > at.inten;
    b.index = at.index;
    b.steps = at.steps;
    b.hz = static_cast<float>(at.hz);
    b.network = 1;
    b.path = at.path;
}

}  // namespace scopelab::testing
