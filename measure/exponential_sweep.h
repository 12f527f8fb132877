#pragma once
// The synchronized exponential sine sweep: x(t) = A sin(2 pi f1 L (e^(t/L) - 1))
// with f1 L a whole number, so that the k-th harmonic of the sweep is the
// sweep itself advanced by L ln k (its phase included). The length the user
// asks for is therefore rounded: L = round(f1 T / ln(f2 / f1)) / f1 and the
// sweep lasts L ln(f2 / f1). Raised-cosine fades at both ends, given in
// octaves of the sweep (an octave lasts L ln 2), start and end it without a
// click: the harmonics then begin as smoothly as the sweep does, and their
// responses near k f1 do not ripple.
//
// Thread safety: planSweep() and the generator's constructor allocate and run
// off the audio thread. SweepGenerator::fill() and restart() are called by one
// thread at a time (the audio thread once a measurement runs): they never
// allocate, lock or wait. samples() is read-only after construction, so any
// thread may read it while fill() runs.

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace scopelab {

struct SweepSettings {
    double startHz = 10;
    double stopHz = 0;                // 0: half the rate
    int64_t lengthSamples = 1 << 18;  // asked for; rounded to keep the synchronization
    double level = 1;                 // amplitude, 1 = full scale
    // Half an octave: over by 1.42 f1, well below 2 f1 where the results are
    // exact; a sixteenth: from 0.958 f2.
    double fadeInOctaves = 0.5;
    double fadeOutOctaves = 1.0 / 16;
    // Captured after the sweep ends, for the loop delay and the response's tail.
    double tailMs = 500;
};

struct SweepPlan {
    int32_t rate = 0;
    double startHz = 0, stopHz = 0;
    int64_t cycles = 0;      // f1 L, a whole number
    double rateSeconds = 0;  // L = cycles / f1: seconds per e-fold of frequency
    int64_t length = 0;      // samples of the sweep itself
    double level = 0;
    int64_t fadeIn = 0, fadeOut = 0, tail = 0;  // samples

    // The sweep and the tail after it.
    int64_t captureLength() const { return length + tail; }
    // How far ahead of the linear response the k-th harmonic's lies, in samples.
    double harmonicAdvance(int32_t k) const;
    // The highest harmonic with a frequency inside the sweep's band
    // (k f1 below the stop frequency), at most `highest`; 1 when none is.
    int32_t harmonicsInBand(int32_t highest) const;
    // How far before the linear response the gates of the harmonics up to H9
    // reach (halfway from the highest to the next), in whole samples.
    int64_t harmonicReach() const;
    // "261508 samples (5.448 s), 10 Hz to 24000 Hz, L = 0.7 s" for comments
    // and messages.
    std::string lengthText() const;
};

// Checks the settings against the rate and fills `plan`; a failure is one
// line naming the bad value, or saying that the sweep's memory is over the
// bound (measure/sweep_memory.h). `plan` changes only on success.
Status planSweep(const SweepSettings& settings, int32_t rate, SweepPlan& plan);

// The sweep's samples as the generator sends them (float, the engine's type).
std::vector<float> sweepSamples(const SweepPlan& plan);

class SweepGenerator {
public:
    explicit SweepGenerator(const SweepPlan& plan);

    // Writes the next `frames` samples: the sweep, then zeros through the
    // tail and after it.
    void fill(float* out, int32_t frames);
    // True once the sweep and its tail have been sent.
    bool finished() const { return position_ >= captureLength_; }
    void restart() { position_ = 0; }
    int64_t position() const { return position_; }

    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    int64_t captureLength_ = 0;
    int64_t position_ = 0;
};

}  // namespace scopelab
