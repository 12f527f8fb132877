#pragma once
// What a sweep's responses say (the output of SweepDeconvolver): the linear
// impulse response's peak and its delay to a fraction of a sample, the
// frequency response through a time gate around that peak, the harmonic
// responses H2 .. H9 each through a gate of its own around the place its
// time advance gives it, and the impulse response's noise floor.
//
// Gates: the linear one runs from `gateBeforeMs` before the peak to
// `gateAfterMs` after it; each side is flat but for a raised-cosine taper over
// its outer quarter. Harmonic k's gate lies around the peak advanced by
// L ln k and reaches halfway to harmonic k + 1 before it and halfway to
// harmonic k - 1 after it, so that a harmonic's response, which rings on both
// sides of its peak where it begins at k f1, is cut as little as it can be;
// no two gates overlap. The linear gate's "before" is held to halfway to H2
// in the same way, and its "after" ends before the highest harmonic's gate.
// The gates used are in the result. The linear gate reads the linear
// response, the others the harmonics' (sweep_deconvolution.h).
//
// The frequency response keeps the delay in its phase (its time origin is the
// sweep's first sample), unless removeDelay asks for the phase with the delay
// taken out. The harmonics are relative to the fundamental at the same
// frequency, as the distortion file has them: H_k at f is the k-th harmonic
// response at k f over the linear response at f.
//
// The noise floor is the rms of the second half of the stretch between the
// end of the linear gate and the highest harmonic's gate, in dB re the peak.
//
// Thread safety: plain values and a pure function; any thread but the audio
// thread (it allocates).

#include <array>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "measure/exponential_sweep.h"
#include "measure/response_curve.h"
#include "measure/sweep_deconvolution.h"

namespace scopelab {

constexpr int32_t kSweepHighestHarmonic = 9;
// The most frequency points a response may have (the FRD reader's limit).
constexpr int32_t kSweepMostPoints = 100000;

struct SweepAnalysisSettings {
    double gateBeforeMs = 10;
    double gateAfterMs = 100;
    // Every bin of the linear gate's transform (the gate zero-padded to a
    // power of two) from lowHz to highHz, or `points` log-spaced points.
    // The harmonics always come at `points` log-spaced points.
    bool everyBin = false;
    int32_t points = 1000;
    double lowHz = 0, highHz = 0;  // 0: the sweep's start and stop frequencies
    bool removeDelay = false;
    int32_t highestHarmonic = kSweepHighestHarmonic;  // 1: none
};

// A gate: samples first .. last (indices into the responses, modulo their
// length), around `centre`.
struct SweepGate {
    int32_t harmonic = 1;
    double centre = 0;
    int64_t first = 0, last = 0;
};

struct SweepHarmonicRow {
    double hz = 0;
    double fundamentalDb = 0;  // dBFS of the returning signal: the level times |H1|
    std::array<double, kSweepHighestHarmonic - 1> harmonicDb{};  // H2 .. H9, dB re the fundamental
    // Bit k - 2: H_k is given here (the sweep at full level at f and at k f,
    // and k f below half the rate).
    uint16_t measured = 0;

    bool has(int32_t k) const { return k >= 2 && k <= kSweepHighestHarmonic && (measured & (1u << (k - 2))); }
};

struct SweepResult {
    int32_t rate = 0;
    int64_t peakIndex = 0;
    double peak = 0;                 // the linear response's value there
    double delaySamples = 0;         // the peak's time, to a fraction of a sample
    double removedDelaySamples = 0;  // taken out of the phase (0 unless asked)
    // dB re the peak; NaN when the stretch it is read from is too short.
    double noiseFloorDb = 0;
    int32_t highestHarmonic = 1;   // the highest harmonic separated
    std::vector<SweepGate> gates;  // the linear gate first, then H2 upwards
    ResponseCurve response;
    std::vector<SweepHarmonicRow> harmonics;
    // The linear impulse response, from the sweep's first sample to the
    // highest harmonic's gate, ungated.
    std::vector<double> impulse;

    double delaySeconds() const { return delaySamples / rate; }
};

// The lowest level the results give in dB.
constexpr double kSweepFloorDb = -300;

Status analyseSweep(const SweepPlan& plan, const SweepResponses& responses, const SweepAnalysisSettings& settings,
                    SweepResult& result);

}  // namespace scopelab
