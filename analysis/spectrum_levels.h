#pragma once
// What the analyser's trace shows of an averaged power spectrum: weighted
// (A, C or Z), smoothed (1/N octave or not), in dBFS or per hertz.
//
//   dBFS      10 lg P: a sine of amplitude A reads 20 lg A at its bin;
//   per hertz 10 lg (P / (2 B)) with B the window's noise bandwidth in hertz
//             (P / B at bin 0 and at half the rate), in dB re 1 RMS/sqrt(Hz):
//             white noise of RMS s reads 20 lg s - 10 lg (rate / 2) whatever
//             the FFT length and window, and a full-scale sine's RMS, the
//             scale's 1 RMS re, is -3.01 dB.
//
// The weighting is a per-bin power factor applied before the smoothing, so
// the smoothed trace is that of the weighted spectrum.
//
// Thread safety: one thread at a time; construction allocates, levels() does not.

#include <vector>

#include "analysis/analyser_settings.h"
#include "analysis/octave_smoothing.h"
#include "analysis/weighting.h"
#include "base/status.h"

namespace scopelab {

enum class LevelUnit { Dbfs, PerHertz };

struct LevelOptions {
    LevelUnit unit = LevelUnit::Dbfs;
    Weighting weighting = Weighting::Z;
    int smoothing = 0;  // N of 1/N octave, 1 .. 48; 0 off
};

// Success, or the one-line message naming the bad option.
Status checkLevelOptions(const LevelOptions& options);

class SpectrumLevels {
public:
    explicit SpectrumLevels(const AnalyserSettings& settings);

    int bins() const { return bins_; }
    // dB[0 .. bins-1] from power[0 .. bins-1]. -infinity where there is no power.
    void levels(const float* power, const LevelOptions& options, float* dB);
    // The weighted (and, where asked, smoothed) power behind the last levels().
    const float* lastPower() const { return smoothed_.data(); }

private:
    int bins_;
    double binHz_;
    double noiseBandwidthHz_;
    Weighting gainsFor_ = Weighting::Z;
    std::vector<float> gains_;
    std::vector<float> weighted_;
    std::vector<float> smoothed_;
    OctaveSmoothing smoothing_;
};

}  // namespace scopelab
