/*
 * Cuts two sample streams into overlapping frames and keeps an averaged power spectrum per
 * channel. make() validates before it constructs; feed() then fills both rings in step and calls
 * computeFrame() when the countdown runs out. One write position and one countdown serve both
 * channels, so their frames cover the same stretch of samples.
 */
#include "analysis/analyser.h"

#include <algorithm>
#include <cstring>

namespace scopelab {

Analyser::Analyser(const AnalyserSettings& settings)
    : settings_(settings),
      transform_(settings.fftLength, settings.window),
      n_(settings.fftLength),
      hop_(settings.hop()),
      untilFrame_(settings.fftLength),
      frame_(static_cast<size_t>(settings.fftLength)),
      averages_{SpectrumAverage(settings.fftLength / 2 + 1, settings.averaging, settings.frames),
                SpectrumAverage(settings.fftLength / 2 + 1, settings.averaging, settings.frames)} {
    for (auto& h : history_) h.assign(static_cast<size_t>(n_), 0.0f);
    for (auto& f : fresh_) f.assign(static_cast<size_t>(bins()), 0.0f);
}

Result<std::unique_ptr<Analyser>> Analyser::make(const AnalyserSettings& settings) {
    if (Status s = checkSettings(settings); !s.ok()) return s;
    return std::make_unique<Analyser>(settings);
}

void Analyser::feed(const float* left, const float* right, int n) {
    const std::array<const float*, kChannels> in{left, right};
    int done = 0;
    while (done < n) {
        // Each copy stops at the block's end, the next frame or the ring's end, whichever comes
        // first, so it never wraps. At length 8192 and 50 % overlap the first frame takes 8192
        // samples, later ones 4096.
        const int take = std::min({n - done, untilFrame_, n_ - write_});
        for (size_t c = 0; c < kChannels; ++c) {
            std::memcpy(history_[c].data() + write_, in[c] + done, static_cast<size_t>(take) * sizeof(float));
        }
        done += take;
        write_ = (write_ + take) % n_;
        untilFrame_ -= take;
        if (untilFrame_ == 0) {
            computeFrame();
            untilFrame_ = hop_;
        }
    }
}

void Analyser::computeFrame() {
    for (size_t c = 0; c < kChannels; ++c) {
        // The oldest sample is at write_ (the history is full here).
        const float* h = history_[c].data();
        const size_t older = static_cast<size_t>(n_ - write_);
        std::memcpy(frame_.data(), h + write_, older * sizeof(float));
        std::memcpy(frame_.data() + older, h, static_cast<size_t>(write_) * sizeof(float));
        transform_.power(frame_.data(), fresh_[c].data());
    }
    // The pointers lead into buffers that the next frame overwrites, so a listener must copy what
    // it keeps.
    if (listener_) listener_->frame(fresh_[0].data(), fresh_[1].data(), bins());
    for (size_t c = 0; c < kChannels; ++c) averages_[c].add(fresh_[c].data());
    ++framesDone_;
}

void Analyser::restartHistory() {
    write_ = 0;
    // A full length rather than a hop, so the old samples are all overwritten before the next
    // frame.
    untilFrame_ = n_;
}

void Analyser::resetAverage() {
    for (auto& a : averages_) a.reset();
}

}  // namespace scopelab
