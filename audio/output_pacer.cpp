#include "audio/output_pacer.h"

#include <algorithm>
#include <cmath>

#include "audio/stream_pieces.h"

namespace scopelab {

bool OutputPacer::prepare(size_t blockFrames, double cardRate, double deviceRate, Slack slack) {
    block_ = blockFrames;
    cardRate_ = cardRate;
    deviceRate_ = deviceRate;
    silenceLeft_ = std::make_unique<float[]>(block_);
    silenceRight_ = std::make_unique<float[]>(block_);
    pieceFrames_ = streamPieceFrames(block_);
    discard_ = std::make_unique<float[]>(pieceFrames_);
    if (!makeRateConverter(resampler_, cardRate, deviceRate, block_)) return false;
    const size_t deviceBlock = static_cast<size_t>(std::ceil(static_cast<double>(block_) * deviceRate / cardRate));
    deviceBlock_ = deviceBlock;
    slack_.store(slack.frames, std::memory_order_relaxed);
    slackBound_ = std::max(slack.bound, slack.frames);
    // Pushes on another thread come in either order with the periods: a
    // block of slack at the least.
    if (slack.otherThread && slack.frames < deviceBlock) {
        slack_.store(deviceBlock, std::memory_order_relaxed);
        slackBound_ = std::max(slackBound_, deviceBlock);
    }
    // Room for a period of a piece, the slack at its bound and the three
    // blocks of phase and excess watched for, twice over.
    fifo_ = std::make_unique<FrameFifo>(std::max(8 * deviceBlock, 2 * (slackBound_ + 3 * deviceBlock)) + pieceFrames_);
    lowest_ = SIZE_MAX;
    windowPeriods_ = 0;
    periodCredit_ = 0;
    primed_ = false;
    fed_ = false;
    return true;
}

void OutputPacer::push(const float* left, const float* right, size_t n) {
    if (resampler_) {
        resampler_->process(left, right, n, [this](const float* a, const float* b, size_t m) { store(a, b, m); });
    } else {
        store(left, right, n);
    }
}

void OutputPacer::store(const float* left, const float* right, size_t n) {
    // A full ring means the device stalled: what does not fit is dropped.
    if (fifo_->write(left, right, n) < n) overflows_.fetch_add(1, std::memory_order_relaxed);
}

void OutputPacer::period(float* const* out, int channels, size_t frames, BlockSink& sink) {
    const int32_t block = static_cast<int32_t>(block_);
    periodCredit_ += static_cast<double>(frames) * cardRate_ / deviceRate_;
    while (periodCredit_ >= static_cast<double>(block_)) {
        periodCredit_ -= static_cast<double>(block_);
        std::fill_n(silenceLeft_.get(), block_, 0.0f);
        std::fill_n(silenceRight_.get(), block_, 0.0f);
        float* buffers[2] = {silenceLeft_.get(), silenceRight_.get()};
        sink.blockReady(buffers, block);
    }

    FrameFifo& fifo = *fifo_;
    const size_t available = fifo.readableFrames();
    const size_t slack = slack_.load(std::memory_order_relaxed);
    float* l = out[0];
    if (!primed_) {
        // Silence until a period and the slack wait.
        if (available < frames + slack) {
            std::fill(l, l + frames, 0.0f);
            if (channels >= 2) std::fill(out[1], out[1] + frames, 0.0f);
            return;
        }
        primed_ = fed_ = true;
        lowest_ = SIZE_MAX;
        windowPeriods_ = 0;
    }
    // A steady excess (the pushing clock faster than the device's) is dropped
    // once a whole window saw it.
    lowest_ = std::min(lowest_, available);
    if (++windowPeriods_ >= kWindowPeriods) {
        const size_t keep = frames + slack;
        if (lowest_ > keep + 2 * deviceBlock_) {
            fifo.skip(lowest_ - keep);
            overflows_.fetch_add(1, std::memory_order_relaxed);
        }
        lowest_ = SIZE_MAX;
        windowPeriods_ = 0;
    }
    size_t got = 0;
    if (channels >= 2) {
        got = fifo.read(l, out[1], frames);
    } else {
        while (got < frames) {
            const size_t want = std::min(frames - got, pieceFrames_);
            const size_t read = fifo.read(l + got, discard_.get(), want);
            got += read;
            if (read < want) break;
        }
    }
    if (got < frames) {
        // The cycle came late: one underrun, a larger slack (within its
        // bound), and silence until it is there.
        std::fill(l + got, l + frames, 0.0f);
        if (channels >= 2) std::fill(out[1] + got, out[1] + frames, 0.0f);
        underruns_.fetch_add(1, std::memory_order_relaxed);
        slack_.store(std::min(slackBound_, slack + deviceBlock_), std::memory_order_relaxed);
        primed_ = false;
    }
}

void OutputPacer::deviceUnderflow() {
    if (fed_) underruns_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace scopelab
