#include "audio/output_pacer.h"

#include <algorithm>
#include <chrono>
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
    const size_t bound = std::max(slack.bound, slack.frames);
    // Pushes on another thread come in either order with the periods: the
    // first fill waits for a block more, so the slack is there in either.
    order_ = slack.otherThread ? std::max(deviceBlock, slack.pushFrames) : 0;
    // Room for a period of a piece, the slack at its bound and the three
    // pushes of order and excess watched for, twice over.
    slackBound_.store(bound, std::memory_order_relaxed);
    const size_t push = std::max(deviceBlock, order_);
    fifo_ = std::make_unique<FrameFifo>(std::max(8 * push, 2 * (bound + 3 * push)) + pieceFrames_);
    lowest_ = SIZE_MAX;
    windowPeriods_ = 0;
    settlePeriods_ = 0;
    settleLowest_ = 0;
    owed_ = 0;
    periodCredit_ = 0;
    primed_ = false;
    fed_ = false;
    resettle_ = false;
    sourceRunning_ = true;
    latency_.store(-1, std::memory_order_relaxed);
    for (PushMark& m : marks_) {
        m.nanoseconds.store(0, std::memory_order_relaxed);
        m.frames.store(0, std::memory_order_relaxed);
        m.total.store(0, std::memory_order_relaxed);
    }
    pushes_.store(0, std::memory_order_relaxed);
    written_ = 0;
    taken_ = 0;
    lastPeriod_ = -1;
    return true;
}

int64_t OutputPacer::now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void OutputPacer::push(const float* left, const float* right, size_t n) {
    if (resampler_) {
        resampler_->process(left, right, n, [this](const float* a, const float* b, size_t m) { store(a, b, m); });
        return;
    }
    // The push is marked before its frames are written, so a period that
    // sees them in the FIFO sees its mark (one that sees the mark but not
    // the frames tells by the total).
    const size_t fits = std::min(n, fifo_->writableFrames());
    const uint64_t count = pushes_.load(std::memory_order_relaxed);
    PushMark& mark = marks_[count % kMarks];
    mark.nanoseconds.store(now(), std::memory_order_relaxed);
    mark.frames.store(fits, std::memory_order_relaxed);
    mark.total.store(written_ + fits, std::memory_order_relaxed);
    pushes_.store(count + 1, std::memory_order_release);
    store(left, right, n);
}

void OutputPacer::store(const float* left, const float* right, size_t n) {
    // A full ring means the device stalled: what does not fit is dropped.
    const size_t wrote = fifo_->write(left, right, n);
    written_ += wrote;
    if (wrote < n) overflows_.fetch_add(1, std::memory_order_relaxed);
}

size_t OutputPacer::fillWithoutThisCycle(size_t frames, int64_t time) {
    const size_t fill = fifo_->readableFrames();
    const uint64_t count = pushes_.load(std::memory_order_acquire);
    // The callbacks' order is only in question for pushes on another thread,
    // and is told by the time between them: a test's instant calls, or a
    // period that follows the one before within half a period, count none.
    const int64_t half = deviceRate_ > 0 ? static_cast<int64_t>(0.5e9 * static_cast<double>(frames) / deviceRate_) : 0;
    if (order_ == 0 || resampler_ || count == 0 || lastPeriod_ < 0 || time - lastPeriod_ <= half) return fill;
    const uint64_t seen = taken_ + fill;
    for (uint64_t back = 1; back <= std::min<uint64_t>(count, 2); ++back) {
        const PushMark& mark = marks_[(count - back) % kMarks];
        const uint64_t total = mark.total.load(std::memory_order_relaxed);
        if (total > seen) continue;  // marked, its frames not written yet: not in the fill
        const int64_t at = mark.nanoseconds.load(std::memory_order_relaxed);
        const size_t pushed = static_cast<size_t>(mark.frames.load(std::memory_order_relaxed));
        if (at > lastPeriod_ && time - at < half && pushed <= fill) return fill - pushed;
        return fill;
    }
    return fill;
}

void OutputPacer::period(float* const* out, int channels, size_t frames, BlockSink& sink, bool sourceRunning) {
    sourceRunning_ = sourceRunning;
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
    const size_t slack = slack_.load(std::memory_order_relaxed);
    float* l = out[0];
    float* r = channels >= 2 ? out[1] : discard_.get();
    const int64_t time = primed_ ? 0 : now();
    struct PeriodStamp {
        int64_t& last;
        int64_t time;
        bool stamps;
        ~PeriodStamp() { last = stamps ? time : -1; }
    } stamp{lastPeriod_, time, !primed_};
    if (!primed_) {
        const size_t target = frames + slack + order_;
        if (resettle_) {
            // Silence while the fill settles (its periods are taken as if played).
            settle(frames, slack, fillWithoutThisCycle(frames, time));
            silence(out, channels, 0, frames);
            return;
        }
        const size_t waiting = fillWithoutThisCycle(frames, time);
        if (waiting >= target) {
            // The first fill: played from the first frame. Pushed on the
            // periods' own thread, each push comes just before its period,
            // so whole blocks beyond a push and the slack were pushed before
            // the stream's periods began (the stream joined a cycle already
            // running) and would stay on as latency: they are skipped, unplayed.
            size_t kept = waiting;
            if (order_ == 0 && deviceBlock_ > 0) {
                const size_t keep = slack + std::max(frames, deviceBlock_);
                if (waiting > keep) kept -= take(fifo.skip((waiting - keep) / deviceBlock_ * deviceBlock_));
            }
            latency_.store(static_cast<int64_t>(kept), std::memory_order_relaxed);
            primed_ = fed_ = true;
            lowest_ = SIZE_MAX;
            windowPeriods_ = 0;
        }
        if (!primed_) {
            silence(out, channels, 0, frames);
            return;
        }
    }
    // What settling found: a burst's excess dropped, or silence to make up the slack.
    size_t pos = 0;
    if (owed_ < 0) {
        pos = static_cast<size_t>(std::min<int64_t>(-owed_, static_cast<int64_t>(frames)));
        silence(out, channels, 0, pos);
        owed_ += static_cast<int64_t>(pos);
    } else if (owed_ > 0) {
        owed_ -= static_cast<int64_t>(take(fifo.skip(static_cast<size_t>(owed_))));
    }
    const size_t available = fifo.readableFrames();
    // A steady excess (the pushing clock faster than the device's, or a path
    // that lost periods) is dropped once a whole window saw it.
    lowest_ = std::min(lowest_, available);
    if (++windowPeriods_ >= kWindowPeriods) {
        // What the first fill waits for; it may start up to a push above it,
        // and the order of the callbacks adds a block.
        const size_t keep = frames + slack + order_;
        if (owed_ == 0 && lowest_ > keep + 2 * std::max(deviceBlock_, frames)) {
            take(fifo.skip(lowest_ - keep));
            overflows_.fetch_add(1, std::memory_order_relaxed);
        }
        lowest_ = SIZE_MAX;
        windowPeriods_ = 0;
    }
    size_t got = 0;
    while (pos + got < frames) {
        const size_t want = std::min(frames - pos - got, pieceFrames_);
        const size_t read = take(fifo.read(l + pos + got, channels >= 2 ? r + pos + got : r, want));
        got += read;
        if (read < want) break;
    }
    if (pos + got < frames && !sourceRunning) {
        // No cycle is coming: the device waits for a first fill again.
        silence(out, channels, pos + got, frames);
        owed_ = 0;
        primed_ = false;
        latency_.store(-1, std::memory_order_relaxed);
    } else if (pos + got < frames) {
        // The cycle came late: silence for what is missing, one underrun,
        // a block more slack (within its bound), and silence until the fill
        // has settled again on exactly the period and the new slack. What
        // comes late plays later: the loop's delay moves, whatever the input
        // lost meanwhile, and is the same for every dropout alike.
        silence(out, channels, pos + got, frames);
        underruns_.fetch_add(1, std::memory_order_relaxed);
        slack_.store(std::min(slackBound_.load(std::memory_order_relaxed), slack + deviceBlock_),
                     std::memory_order_relaxed);
        owed_ = 0;
        primed_ = false;
        resettle_ = true;
        latency_.store(-1, std::memory_order_relaxed);
    }
}

void OutputPacer::silence(float* const* out, int channels, size_t from, size_t to) {
    std::fill(out[0] + from, out[0] + to, 0.0f);
    if (channels >= 2) std::fill(out[1] + from, out[1] + to, 0.0f);
}

void OutputPacer::settle(size_t frames, size_t slack, size_t available) {
    FrameFifo& fifo = *fifo_;
    if (settlePeriods_ == 0 && available < frames + slack + order_) return;  // still filling
    if (available < frames) {
        settlePeriods_ = 0;  // the pushes stopped again: fill anew
        return;
    }
    // Periods taken as if played, so that the fill swings as it will; the
    // lowest fill before a period of the second half then becomes exactly
    // the period and the slack (and the block of the first fill, so the
    // slack after a dropout is never less than before it).
    // The second half of them, past a first burst.
    if (settlePeriods_ == kSettlePeriods / 2) settleLowest_ = available;
    settleLowest_ = std::min(settleLowest_, available);
    take(fifo.skip(frames));
    if (++settlePeriods_ < kSettlePeriods) return;
    owed_ = static_cast<int64_t>(settleLowest_) - static_cast<int64_t>(frames + slack + order_);
    latency_.store(static_cast<int64_t>(frames + slack + order_), std::memory_order_relaxed);
    settlePeriods_ = 0;
    primed_ = true;
    lowest_ = SIZE_MAX;
    windowPeriods_ = 0;
}

void OutputPacer::deviceUnderflow() {
    if (fed_ && sourceRunning_) underruns_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace scopelab
