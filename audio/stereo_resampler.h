#pragma once
// Streaming stereo sample-rate conversion with libsamplerate, for the sound
// cards: every buffer it needs is allocated at construction, so process()
// neither allocates nor waits and may run on an audio thread.
//
// Thread safety: one thread at a time.

#include <cstddef>
#include <memory>
#include <vector>

namespace scopelab {

class StereoResampler {
public:
    // `ratio` is output rate / input rate; process() takes any number of
    // frames but converts them in pieces of at most `maxChunkFrames`.
    StereoResampler(double ratio, size_t maxChunkFrames);
    ~StereoResampler();
    StereoResampler(const StereoResampler&) = delete;
    StereoResampler& operator=(const StereoResampler&) = delete;

    bool valid() const { return state_ != nullptr; }
    double ratio() const { return ratio_; }

    // Converts n frames and hands the produced frames to sink(left, right, count),
    // possibly in several calls.
    template <class Sink>
    void process(const float* left, const float* right, size_t n, Sink&& sink) {
        while (n > 0) {
            const size_t take = n < maxChunk_ ? n : maxChunk_;
            const size_t made = convert(left, right, take);
            if (made > 0) sink(outLeft_.data(), outRight_.data(), made);
            left += take;
            right += take;
            n -= take;
        }
    }

private:
    size_t convert(const float* left, const float* right, size_t n);

    struct State;
    double ratio_;
    size_t maxChunk_;
    State* state_ = nullptr;
    std::vector<float> in_, out_, outLeft_, outRight_;
};

// Puts the converter from `fromRate` to `toRate` into `converter`, or none
// when the two rates are equal; false, with none, when no converter can be
// made for them.
bool makeRateConverter(std::unique_ptr<StereoResampler>& converter, double fromRate, double toRate,
                       size_t maxChunkFrames);

}  // namespace scopelab
