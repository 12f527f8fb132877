#pragma once
// An input card's blocks: device periods of any size (converted to the card's
// rate when the device runs at another) gathered or split into blocks of
// exactly the card's block length, each handed on as soon as it is complete.
// What is left of a period waits for the next one.
//
// Thread safety: prepare() on the GUI thread while no stream runs; period()
// on the stream's thread only, where it never waits: every buffer, the
// converter included, is allocated by prepare().

#include <cstddef>
#include <memory>

#include "audio/block_sink.h"
#include "audio/stereo_resampler.h"

namespace scopelab {

class BlockGatherer {
public:
    // Blocks of `blockFrames` at `cardRate` from periods at `deviceRate`;
    // drops a partly gathered block. False when no converter can be made for
    // the two rates.
    bool prepare(size_t blockFrames, double deviceRate, double cardRate);
    bool resampling() const { return resampler_ != nullptr; }

    // One device period of `frames` frames: `in` holds `channels` buffers (the
    // first feeds both channels when there is one); a null `in` is silence.
    void period(const float* const* in, int channels, size_t frames, BlockSink& sink);

private:
    void gather(const float* left, const float* right, size_t n, BlockSink& sink);

    size_t block_ = 0;
    size_t fill_ = 0;
    std::unique_ptr<float[]> left_, right_;  // the block being gathered
    size_t pieceFrames_ = 0;                 // periods are taken in pieces of at most this
    std::unique_ptr<float[]> silence_;       // one piece, for a period without buffers
    std::unique_ptr<StereoResampler> resampler_;  // device to card rate
};

}  // namespace scopelab
