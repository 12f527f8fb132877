/*
 * Turns stream periods of varying length into stereo blocks of one fixed length. period() cuts its
 * input into pieces, sends them through the converter if there is one, and gather() appends the
 * result to a partly filled block that survives between calls. prepare() must come first, since it
 * sizes the buffers and sets the piece length.
 */
#include "audio/block_gatherer.h"

#include <algorithm>
#include <cstring>

#include "audio/stream_pieces.h"

namespace scopelab {

bool BlockGatherer::prepare(size_t blockFrames, double deviceRate, double cardRate) {
    block_ = blockFrames;
    fill_ = 0;
    left_ = std::make_unique<float[]>(block_);
    right_ = std::make_unique<float[]>(block_);
    pieceFrames_ = streamPieceFrames(block_);
    silence_ = std::make_unique<float[]>(pieceFrames_);
    return makeRateConverter(resampler_, deviceRate, cardRate, kConverterPieceFrames);
}

void BlockGatherer::period(const float* const* in, int channels, size_t frames, BlockSink& sink) {
    size_t left = frames;
    while (left > 0) {
        const size_t take = std::min(left, pieceFrames_);
        const float* l;
        const float* r;
        if (in && in[0]) {
            // frames - left is the offset of this piece: 1000 frames in pieces of 256 start at 0,
            // 256, 512 and 768, the last one 232 long.
            l = in[0] + (frames - left);
            r = (channels >= 2 && in[1] ? in[1] : in[0]) + (frames - left);
        } else {
            std::fill_n(silence_.get(), take, 0.0f);
            l = r = silence_.get();
        }
        if (resampler_) {
            resampler_->process(l, r, take, [&](const float* a, const float* b, size_t n) { gather(a, b, n, sink); });
        } else {
            gather(l, r, take, sink);
        }
        left -= take;
    }
}

void BlockGatherer::gather(const float* left, const float* right, size_t n, BlockSink& sink) {
    while (n > 0) {
        // With block_ 512, fill_ 400 and n 256, the first pass takes 112 and completes a block,
        // the second stores the other 144.
        const size_t take = std::min(n, block_ - fill_);
        std::memcpy(left_.get() + fill_, left, take * sizeof(float));
        std::memcpy(right_.get() + fill_, right, take * sizeof(float));
        fill_ += take;
        left += take;
        right += take;
        n -= take;
        if (fill_ == block_) {
            fill_ = 0;
            float* buffers[2] = {left_.get(), right_.get()};
            sink.blockReady(buffers, static_cast<int32_t>(block_));
        }
    }
}

}  // namespace scopelab
