#pragma once
// Where a sound card's stream hands whole blocks: captured ones from the
// block gatherer, silent ones (one a block period) from the output pacer.
//
// Thread safety: called on the stream's thread; an implementation must not
// wait (no allocation, no lock, no I/O).

#include <cstdint>

namespace scopelab {

class BlockSink {
public:
    // Two channel buffers of `frames` frames, valid for the call only.
    virtual void blockReady(float* const* buffers, int32_t frames) = 0;

protected:
    ~BlockSink() = default;
};

}  // namespace scopelab
