#pragma once
// What the analyser computes: the FFT length, its window, the overlap of
// successive frames over the sample history, and the averaging.
//
// Thread safety: a value type.

#include "analysis/analysis_window.h"
#include "analysis/spectrum_average.h"
#include "base/status.h"

namespace scopelab {

struct AnalyserSettings {
    int rate = 96000;                 // samples per second
    int fftLength = 8192;             // 256 .. 65536, a power of two
    AnalysisWindow window = AnalysisWindow::Hann;
    int overlapPercent = 50;          // 0, 50 or 75
    Averaging averaging = Averaging::Off;
    int frames = 8;                   // exponential: the time constant; linear: N

    // Samples from one frame's start to the next.
    int hop() const { return fftLength - fftLength * overlapPercent / 100; }
    double binHz() const { return static_cast<double>(rate) / fftLength; }
    double framesPerSecond() const { return static_cast<double>(rate) / hop(); }
};

// Success, or the one-line message naming the first bad setting.
Status checkSettings(const AnalyserSettings& settings);

}  // namespace scopelab
