#pragma once
// Where an "expsweep" row meets the exponential sweep measurement: the row
// hands the port the returning buffer it names and the block its own output
// goes to; the port captures the one and fills the other with the sweep, in
// step, so that the capture's time origin is the sweep's first sample. After
// the measurement step the cycle tells it how many dropouts the cards
// counted in the block. The engine knows only this interface; the
// measurement (measure/sweep_run.h) implements it.
//
// Thread safety: run() and endBlock() are called on the audio thread, inside
// the cycle, one block at a time; implementations never allocate, lock or
// wait there. The port is made off the audio thread and published with the
// network (engine/network_snapshot.h), which keeps it alive while any
// snapshot names it.

#include <cstdint>

namespace scopelab {

class SweepPort {
public:
    virtual ~SweepPort() = default;
    // `returning` (null: silence) is captured, then `out` receives the next
    // `n` samples of the sweep (zeros between passes). They may be the same
    // array.
    virtual void run(const float* returning, float* out, int32_t n) = 0;
    // The block ended: `dropouts` were counted in it, or found late up to
    // `back` samples before it.
    virtual void endBlock(uint32_t dropouts, int32_t back) = 0;
};

}  // namespace scopelab
