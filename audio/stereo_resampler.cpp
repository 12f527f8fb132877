/*
 * Keeps a two-channel libsamplerate state whose filter history carries over from one call to the
 * next. The constructor sizes the buffers for one piece, process() cuts longer input into such
 * pieces, and convert() interleaves a piece, resamples it and splits the result into the left and
 * right buffers handed to the sink.
 */
#include "audio/stereo_resampler.h"

#include <samplerate.h>

#include <cmath>

namespace scopelab {

struct StereoResampler::State {
    SRC_STATE* src = nullptr;
};

StereoResampler::StereoResampler(double ratio, size_t maxChunkFrames)
    : ratio_(ratio), maxChunk_(maxChunkFrames > 0 ? maxChunkFrames : 1) {
    // The negated test also catches NaN. An early return leaves state_ null, which makes valid()
    // false and convert() produce nothing.
    if (!(ratio > 0.0) || !std::isfinite(ratio) || src_is_valid_ratio(ratio) == 0) return;
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    if (!src) return;
    state_ = new State{src};
    // Room for one converted piece plus 64 spare frames: 1024 frames at ratio 2 give 2048 + 64 =
    // 2112.
    const size_t outFrames = static_cast<size_t>(std::ceil(static_cast<double>(maxChunk_) * ratio)) + 64;
    in_.resize(2 * maxChunk_);
    out_.resize(2 * outFrames);
    outLeft_.resize(outFrames);
    outRight_.resize(outFrames);
}

StereoResampler::~StereoResampler() {
    if (state_) {
        src_delete(state_->src);
        delete state_;
    }
}

size_t StereoResampler::convert(const float* left, const float* right, size_t n) {
    if (!state_) return 0;
    // n must not exceed maxChunk_, the length in_ was sized for; process() keeps to that.
    for (size_t i = 0; i < n; ++i) {
        in_[2 * i] = left[i];
        in_[2 * i + 1] = right[i];
    }
    size_t made = 0;
    size_t used = 0;
    const size_t outCapacity = outLeft_.size();
    // libsamplerate keeps what it cannot use yet; loop until this piece is taken.
    while (used < n && made < outCapacity) {
        SRC_DATA data{};
        data.data_in = in_.data() + 2 * used;
        data.input_frames = static_cast<long>(n - used);
        data.data_out = out_.data() + 2 * made;
        data.output_frames = static_cast<long>(outCapacity - made);
        data.src_ratio = ratio_;
        // More input may follow in the next call, so the filter's tail stays inside the state.
        data.end_of_input = 0;
        if (src_process(state_->src, &data) != 0) break;
        used += static_cast<size_t>(data.input_frames_used);
        made += static_cast<size_t>(data.output_frames_gen);
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }
    for (size_t i = 0; i < made; ++i) {
        outLeft_[i] = out_[2 * i];
        outRight_[i] = out_[2 * i + 1];
    }
    return made;
}

bool makeRateConverter(std::unique_ptr<StereoResampler>& converter, double fromRate, double toRate,
                       size_t maxChunkFrames) {
    converter.reset();
    if (fromRate == toRate) return true;
    // A fromRate of 0 with a positive toRate gives an infinite ratio, which the constructor
    // refuses, so the result is false.
    converter = std::make_unique<StereoResampler>(toRate / fromRate, maxChunkFrames);
    if (converter->valid()) return true;
    converter.reset();
    return false;
}

}  // namespace scopelab
