/*
 * Runs the spectrum analysis of the live input. Blocks pushed on the audio thread wait in feed_
 * until update() drains them into the Analyser, whose listener hands its frames to both
 * spectrogram histories; levels, peak and band levels are worked out from the analyser's power
 * when asked for. Setters that need a fresh start only set stale_, and the next update() then
 * rebuilds the whole chain and moves generation_, which also outdates the cached weighting gains.
 * While no analyser is built, the counts read 0 and the level readers leave the caller's buffer
 * unwritten.
 */
#include "views/live_analyser.h"

#include <algorithm>
#include <string>

#include "base/number_text.h"

namespace scopelab {

bool LiveAnalyserSettings::operator==(const LiveAnalyserSettings& o) const {
    const AnalyserSettings &a = analysis, &b = o.analysis;
    return a.rate == b.rate && a.fftLength == b.fftLength && a.window == b.window &&
           a.overlapPercent == b.overlapPercent && a.averaging == b.averaging && a.frames == b.frames &&
           levels.unit == o.levels.unit && levels.weighting == o.levels.weighting &&
           levels.smoothing == o.levels.smoothing && bandsPerOctave == o.bandsPerOctave && topDb == o.topDb &&
           rangeDb == o.rangeDb;
}

Status checkLiveSettings(const LiveAnalyserSettings& s) {
    if (Status st = checkSettings(s.analysis); !st.ok()) return st;
    if (Status st = checkLevelOptions(s.levels); !st.ok()) return st;
    if (s.bandsPerOctave != 1 && s.bandsPerOctave != 3)
        return Status::failure("analyser.bands must be 1 (octaves) or 3 (third octaves), not " +
                               std::to_string(s.bandsPerOctave));
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // lowest top is -200 + 10 = -190 dB, which leaves room for the smallest range below it.
    if (!(s.topDb <= kAnalyserHighestDb && s.topDb >= kAnalyserLowestDb + kAnalyserLeastRangeDb))
        return Status::failure("analyser.top must lie from " + generalText(kAnalyserLowestDb + kAnalyserLeastRangeDb) +
                               " to " + generalText(kAnalyserHighestDb) + " dB, not " + generalText(s.topDb));
    if (!(s.rangeDb >= kAnalyserLeastRangeDb && s.rangeDb <= kAnalyserHighestDb - kAnalyserLowestDb))
        return Status::failure("analyser.range must lie from " + generalText(kAnalyserLeastRangeDb) + " to " +
                               generalText(kAnalyserHighestDb - kAnalyserLowestDb) + " dB, not " +
                               generalText(s.rangeDb));
    return {};
}

Status checkSpectrogramScale(const SpectrogramScale& s) {
    auto within = [](double v) { return v >= kAnalyserLowestDb && v <= kAnalyserHighestDb; };
    if (!within(s.floorDb))
        return Status::failure("spectrogram.floor must lie from -200 to 10 dBFS, not " + generalText(s.floorDb));
    if (!within(s.ceilingDb))
        return Status::failure("spectrogram.ceiling must lie from -200 to 10 dBFS, not " + generalText(s.ceilingDb));
    // A floor of -140 needs a ceiling of -139 or more. A floor above 9 passes its own check but
    // leaves no valid ceiling: 9.5 would need 10.5, over the limit of 10.
    if (!(s.ceilingDb >= s.floorDb + 1))
        return Status::failure("spectrogram.ceiling (" + generalText(s.ceilingDb) +
                               " dBFS) must lie at least 1 dB above spectrogram.floor (" + generalText(s.floorDb) +
                               " dBFS)");
    if (s.channel != 0 && s.channel != 1) return Status::failure("spectrogram.channel must be 1 (left) or 2 (right)");
    return {};
}

namespace {

// A change of these starts the analyser afresh; the others only change what is read.
bool sameComputation(const AnalyserSettings& a, const AnalyserSettings& b) {
    // The rate is left out because update() compares it itself, and bandsPerOctave because it lies
    // outside AnalyserSettings; setSettings() tests that one separately.
    return a.fftLength == b.fftLength && a.window == b.window && a.overlapPercent == b.overlapPercent &&
           a.averaging == b.averaging && a.frames == b.frames;
}

}  // namespace

LiveAnalyser::LiveAnalyser() { listener_.owner = this; }
LiveAnalyser::~LiveAnalyser() = default;

void LiveAnalyser::input(const float* left, const float* right, int32_t samples, int32_t) {
    // Relaxed order is enough, as the flag guards no other data. A block that slips in while the
    // analyser is being turned off stays in the feed until the next build discards it.
    if (!on_.load(std::memory_order_relaxed)) return;
    feed_.push(left, right, samples);
}

void LiveAnalyser::setOn(bool on) {
    // Only the step from off to on asks for a rebuild; turning on what is already on keeps the
    // averages and histories.
    if (on && !this->on()) stale_ = true;
    on_.store(on, std::memory_order_relaxed);
}

Status LiveAnalyser::setSettings(const LiveAnalyserSettings& settings) {
    // Works on a copy, so a refused setting leaves settings_ as it was. The caller's rate is
    // ignored in favour of the current one.
    LiveAnalyserSettings s = settings;
    s.analysis.rate = settings_.analysis.rate;
    if (Status st = checkLiveSettings(s); !st.ok()) return st;
    // Must compare before settings_ is overwritten. The flag is only raised here, so changing the
    // FFT length and changing it back before the next update() still rebuilds.
    if (!sameComputation(s.analysis, settings_.analysis) || s.bandsPerOctave != settings_.bandsPerOctave) stale_ = true;
    settings_ = s;
    return {};
}

void LiveAnalyser::discardFed() {
    feed_.drain([](const float*, const float*, int, bool) {});
}

void LiveAnalyser::rebuild(int32_t rate) {
    // What was fed belongs to the settings or the rate before.
    discardFed();
    // Stored first, because the objects below are constructed from settings_.analysis.
    settings_.analysis.rate = rate;
    const int bins = settings_.analysis.fftLength / 2 + 1;
    analyser_ = std::make_unique<Analyser>(settings_.analysis);
    spectrumLevels_ = std::make_unique<SpectrumLevels>(settings_.analysis);
    bands_ = std::make_unique<OctaveBands>(settings_.bandsPerOctave, rate, settings_.analysis.fftLength,
                                           settings_.analysis.window);
    for (int c = 0; c < kChannels; ++c) {
        histories_[static_cast<size_t>(c)] = std::make_unique<SpectrogramHistory>(settings_.analysis, c);
        // A new history knows nothing of a hold set earlier, so it is passed on at each build.
        histories_[static_cast<size_t>(c)]->setHold(hold_);
    }
    analyser_->setListener(&listener_);
    scratch_.assign(static_cast<size_t>(bins), 0.0f);
    weighted_.assign(static_cast<size_t>(bins), 0.0f);
    stale_ = false;
    ++generation_;
}

bool LiveAnalyser::update(int32_t rate) {
    if (!on()) return false;
    AnalyserSettings wanted = settings_.analysis;
    wanted.rate = rate;
    if (stale_ || !analyser_ || rate != settings_.analysis.rate) {
        // A rate the analyser does not take (none today) leaves it off.
        if (!checkSettings(wanted).ok()) {
            // Emptied here as well, so that blocks nobody will analyse do not pile up. With
            // analyser_ null, the next update() tries again and recovers once the rate is
            // accepted.
            discardFed();
            analyser_.reset();
            ++generation_;
            return false;
        }
        rebuild(rate);
    }
    // Read after any rebuild, so both counts come from the same analyser. Samples too few to
    // complete a frame give false.
    const long long before = analyser_->framesDone();
    drainInto(feed_, *analyser_);
    return analyser_->framesDone() != before;
}

void LiveAnalyser::BothHistories::frame(const float* left, const float* right, int bins) {
    for (auto& h : owner->histories_) h->frame(left, right, bins);
}

void LiveAnalyser::setSpectrogramScale(const SpectrogramScale& scale) {
    spectrogramScale_ = scale;
    auto held = [](double v) { return std::clamp(v, kAnalyserLowestDb, kAnalyserHighestDb); };
    spectrogramScale_.floorDb = held(scale.floorDb);
    spectrogramScale_.ceilingDb = held(scale.ceilingDb);
    // Anything but 1 becomes 0, so the stored channel is a valid history index.
    spectrogramScale_.channel = scale.channel == 1 ? 1 : 0;
}

void LiveAnalyser::resetAverage() {
    if (analyser_) analyser_->resetAverage();
}

void LiveAnalyser::setHold(bool hold) {
    hold_ = hold;
    for (auto& h : histories_)
        if (h) h->setHold(hold);
}

int LiveAnalyser::bins() const { return analyser_ ? analyser_->bins() : 0; }

double LiveAnalyser::noiseBandwidthHz() const {
    // For example, 1.5 bins of noise bandwidth at 10 Hz a bin give 15 Hz.
    return windowFigures(settings_.analysis.window).noiseBandwidthBins * binHz();
}

long long LiveAnalyser::frames() const { return analyser_ ? analyser_->framesDone() : 0; }

// Channel 0 speaks for both, since each frame carries left and right together.
int LiveAnalyser::averageCount() const { return analyser_ ? analyser_->average(0).count() : 0; }

void LiveAnalyser::levels(int channel, float* dB) {
    if (!analyser_) return;
    spectrumLevels_->levels(analyser_->power(channel), settings_.levels, dB);
}

// Callers must check analyser_ first. The result lies in weighted_, which the next call overwrites
// for either channel, so copy it before asking for the other.
const float* LiveAnalyser::weightedPower(int channel) {
    const int n = bins();
    // The gains follow the weighting and the build (a new build clears them).
    if (gainsFor_ != settings_.levels.weighting || gainsMade_ != generation_) {
        weightingPowerGains(settings_.levels.weighting, binHz(), n, scratch_.data());
        gainsFor_ = settings_.levels.weighting;
        gainsMade_ = generation_;
    }
    const float* p = analyser_->power(channel);
    for (int j = 0; j < n; ++j) weighted_[static_cast<size_t>(j)] = p[j] * scratch_[static_cast<size_t>(j)];
    return weighted_.data();
}

SpectrumPeak LiveAnalyser::peak(int channel) {
    if (!analyser_) return {};
    weightedPower(channel);  // makes the gains for this weighting and build
    return findPeak(analyser_->power(channel), bins(), binHz(), analyser_->settings().window,
                    settings_.levels.weighting, scratch_.data());
}

void LiveAnalyser::bandLevels(int channel, float* dB) {
    if (!analyser_) return;
    bands_->levels(weightedPower(channel), dB);
}

}  // namespace scopelab
