#pragma once
// The analyser's computing core for two channels: a sample history per
// channel fed a block at a time (of any length, independent of the FFT
// length), a frame every hop (0, 50 or 75 % overlap), each frame's power
// spectrum (analysis/frame_transform.h) averaged per channel
// (analysis/spectrum_average.h). Levels, smoothing, bands and weighting are
// read from the averaged power (analysis/spectrum_levels.h and the others).
//
// Each new frame's raw power can also go to a FrameListener (the
// spectrogram's history) before it is averaged.
//
// Thread safety: the analyser belongs to one thread, the analysis thread
// (the window's GUI thread, or the headless tool's own), which feeds it from
// an AnalyserFeed (analysis/analyser_feed.h) filled on the audio thread; it
// is never called on the audio thread. Construction allocates and plans
// (under fftwPlannerMutex()); feed() allocates nothing and takes no lock.

#include <array>
#include <memory>
#include <vector>

#include "analysis/analyser_settings.h"
#include "analysis/frame_transform.h"
#include "analysis/spectrum_average.h"

namespace scopelab {

class FrameListener {
public:
    virtual ~FrameListener() = default;
    // One frame's power per bin of each channel, before averaging.
    virtual void frame(const float* left, const float* right, int bins) = 0;
};

class Analyser {
public:
    static constexpr int kChannels = 2;

    // The settings must pass checkSettings() (use make()).
    explicit Analyser(const AnalyserSettings& settings);
    static Result<std::unique_ptr<Analyser>> make(const AnalyserSettings& settings);

    const AnalyserSettings& settings() const { return settings_; }
    int bins() const { return transform_.bins(); }
    double binHz() const { return settings_.binHz(); }
    WindowFigures figures() const { return windowFigures(settings_.window); }

    // The next n samples of each channel.
    void feed(const float* left, const float* right, int n);
    // The samples are not continuous here (a block was lost): the history
    // starts again, so no frame spans the gap. The averages go on.
    void restartHistory();
    // The averages start again (the history goes on).
    void resetAverage();

    void setListener(FrameListener* listener) { listener_ = listener; }

    // The averaged power per bin (all zero before the first frame).
    const float* power(int channel) const { return averages_[static_cast<size_t>(channel)].power(); }
    const SpectrumAverage& average(int channel) const { return averages_[static_cast<size_t>(channel)]; }
    // Frames computed since construction.
    long long framesDone() const { return framesDone_; }

private:
    void computeFrame();

    AnalyserSettings settings_;
    FrameTransform transform_;
    int n_;
    int hop_;
    // One ring of n samples a channel; `write_` is where the next sample goes.
    std::array<std::vector<float>, kChannels> history_;
    int write_ = 0;
    int untilFrame_;         // samples still to come before the next frame
    std::vector<float> frame_;                      // one channel's frame, in time order
    std::array<std::vector<float>, kChannels> fresh_;  // each channel's newest power
    std::array<SpectrumAverage, kChannels> averages_;
    FrameListener* listener_ = nullptr;
    long long framesDone_ = 0;
};

}  // namespace scopelab
