#pragma once
// The dBFS analyser as the front ends run it: a sink of the cycle that hands
// the two input channels, as the card or the sound file delivered them, to
// the analysis thread through an AnalyserFeed, and on that thread the
// Analyser, its levels, its bands and one spectrogram history a channel,
// rebuilt whenever the settings or the rate change. Off by default: while
// off, the audio thread's input() returns at once and nothing is computed.
//
// What the spectrum view's analyser mode and the spectrogram view show, and
// what the tool writes, is read from here after update().
//
// Thread safety: input() runs on the audio thread; it reads one atomic and
// pushes into the feed (wait-free, no allocation). Everything else runs on
// the analysis thread (the window's GUI thread, or the tool's thread), which
// alone builds, drains and reads the analyser.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/analyser.h"
#include "analysis/analyser_feed.h"
#include "analysis/octave_bands.h"
#include "analysis/spectrogram_history.h"
#include "analysis/spectrum_levels.h"
#include "analysis/spectrum_peak.h"
#include "engine/cycle_sinks.h"

namespace scopelab {

// What the analyser computes and shows, beyond the computing core's settings.
struct LiveAnalyserSettings {
    AnalyserSettings analysis;  // its rate is the input's, set by update()
    LevelOptions levels;
    int bandsPerOctave = 3;     // 1 or 3
    // The trace's scale: its top and the range below it, in dBFS (or in dB
    // re 1 RMS/sqrt(Hz) with levels per hertz).
    double topDb = 0;
    double rangeDb = 140;
    bool operator==(const LiveAnalyserSettings&) const;
};

// The trace's scale's limits: the top from +10 down, its bottom down to -200.
inline constexpr double kAnalyserHighestDb = 10, kAnalyserLowestDb = -200;
inline constexpr double kAnalyserLeastRangeDb = 10;

// How the spectrogram shows the history: its colours from a floor (dark) to
// a ceiling (bright), in dBFS, its frequency axis and the channel it shows.
struct SpectrogramScale {
    double floorDb = -140;
    double ceilingDb = 0;
    bool logAxis = true;
    int channel = 0;  // 0 left, 1 right
    bool operator==(const SpectrogramScale&) const = default;
};

// Both levels lie from -200 to +10 dBFS, the ceiling at least 1 dB above the
// floor; success, or the one-line message saying which is wrong.
Status checkSpectrogramScale(const SpectrogramScale& scale);

// Success, or the one-line message naming the first bad setting.
Status checkLiveSettings(const LiveAnalyserSettings& settings);

class LiveAnalyser : public ViewSink {
public:
    static constexpr int kChannels = Analyser::kChannels;

    LiveAnalyser();
    ~LiveAnalyser() override;

    // ---- Audio thread
    void viewBlock(const ViewBlock&) override {}
    void input(const float* left, const float* right, int32_t samples, int32_t rate) override;

    // ---- Analysis thread
    bool on() const { return on_.load(std::memory_order_relaxed); }
    // Turning it on starts the analyser afresh at the next update().
    void setOn(bool on);
    const LiveAnalyserSettings& settings() const { return settings_; }
    // Checked; a change of the FFT, window, overlap or averaging starts the
    // analyser afresh at the next update(), the others apply at once.
    Status setSettings(const LiveAnalyserSettings& settings);
    const SpectrogramScale& spectrogramScale() const { return spectrogramScale_; }
    // Taken as it is (levels held to -200 .. +10 dBFS): the tool checks the
    // pair once its settings are all made, and the view shows a ceiling not
    // above the floor as 1 dB above it.
    void setSpectrogramScale(const SpectrogramScale& scale);
    // Takes the blocks fed since the last call (the input at `rate`, the
    // controller's). Returns true when new frames were computed.
    bool update(int32_t rate);
    void resetAverage();
    // The spectrogram's hold: its rows stop coming (the trace goes on).
    void setHold(bool hold);
    bool held() const { return hold_; }

    // Built (on, and updated at least once since turned on).
    bool ready() const { return analyser_ != nullptr; }
    // Counts the builds: what was read from the analyser before is stale
    // when it changes.
    uint64_t generation() const { return generation_; }
    int32_t rate() const { return settings_.analysis.rate; }
    int bins() const;
    double binHz() const { return settings_.analysis.binHz(); }
    // The resolution shown beside the trace: the bin width and the window's
    // equivalent noise bandwidth, in hertz.
    double noiseBandwidthHz() const;
    // Frames since the analyser was last built; the averages' fill.
    long long frames() const;
    int averageCount() const;
    // Blocks of samples the feed dropped since construction (it was full).
    uint64_t droppedSamples() const { return feed_.dropped(); }

    // dB[0 .. bins-1]: channel's trace (weighted, smoothed, in its unit).
    void levels(int channel, float* dB);
    // The channel's strongest component, from its averaged, weighted power:
    // its frequency fitted to the window's main lobe, its level weighted.
    SpectrumPeak peak(int channel);
    const OctaveBands* bands() const { return bands_.get(); }
    // dB[0 .. bands().size()-1]: the channel's band levels, weighted.
    void bandLevels(int channel, float* dB);
    // The channel's spectrogram rows (null while not ready).
    const SpectrogramHistory* history(int channel) const {
        return histories_[static_cast<size_t>(channel)].get();
    }

private:
    void rebuild(int32_t rate);
    void discardFed();
    const float* weightedPower(int channel);

    std::atomic<bool> on_{false};
    AnalyserFeed feed_;
    LiveAnalyserSettings settings_;
    SpectrogramScale spectrogramScale_;
    bool stale_ = true;  // rebuilt at the next update()
    uint64_t generation_ = 0;
    bool hold_ = false;
    std::unique_ptr<Analyser> analyser_;
    std::unique_ptr<SpectrumLevels> spectrumLevels_;
    std::unique_ptr<OctaveBands> bands_;
    std::array<std::unique_ptr<SpectrogramHistory>, kChannels> histories_;
    // Both channels' histories listen to the one analyser.
    struct BothHistories : FrameListener {
        LiveAnalyser* owner = nullptr;
        void frame(const float* left, const float* right, int bins) override;
    } listener_;
    std::vector<float> scratch_, weighted_;  // the weighting's power gains; the weighted power
    Weighting gainsFor_ = Weighting::Z;
    uint64_t gainsMade_ = ~uint64_t{0};      // the build the gains are for
};

}  // namespace scopelab
