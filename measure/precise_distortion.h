#pragma once
// The precise detector's harmonic fit as the outputs show it: for each point
// of a sweep the fundamental's level in dBFS of the returning input, H2 to H9
// (those below half the rate) in dB relative to the fundamental at the same
// point, THD, THD+N (everything but the fundamental and the constant, aliased
// harmonics included), and the noise floor the fit's residual implies. The
// Calibrate button's reference plays no part (it corrects the fundamental's
// response only); a calibration file corrects them (measure/chain_calibration.h).
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread (these allocate).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/calibration_note.h"
#include "measure/precise_detector.h"

namespace scopelab {

struct DistortionRow {
    int32_t index = 0;
    double hz = 0;
    double fundamentalDb = 0;  // dBFS: 0 dB is a sine of amplitude 1
    // H2 .. H9 in dB re the fundamental; only where measured(k).
    std::array<double, PreciseDistortion::kHighest - 1> harmonicDb{};
    uint8_t aboveNyquist = 0;  // as PreciseDistortion::aboveNyquist
    double thd = 0;            // sqrt(sum Hk^2) / A1, over the harmonics measured
    // sqrt(2) rest / A1: the rms of everything but the fundamental and the
    // constant (aliased harmonics, those above H9 and noise included) as a
    // sine's amplitude, re the fundamental.
    double thdNoise = 0;
    double noiseDb = 0;  // dBFS of the harmonic fit's residual taken as a sine's amplitude, sqrt(2) rms
    // The standard uncertainty of each harmonic's dB (as PreciseDistortion's),
    // and of the fundamental's response (the point's, in dB and degrees).
    std::array<double, PreciseDistortion::kHighest - 1> harmonicUncertaintyDb{};
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    uint16_t flags = 0;            // the point's precise_flags
    uint16_t distortionFlags = 0;  // distortion_flags

    bool measured(int32_t k) const { return k >= 2 && k <= PreciseDistortion::kHighest && !(aboveNyquist & (1u << (k - 2))); }
    bool usable() const { return flags == 0 && distortionFlags == 0; }
    double thdPercent() const { return 100 * thd; }
    double thdNoisePercent() const { return 100 * thdNoise; }
};

struct DistortionTable {
    // False when the sweep holds no point of the precise detector.
    bool available = false;
    int32_t rate = 0, block = 0, steps = 0;
    bool complete = false;
    std::vector<DistortionRow> rows;     // usable points, frequencies rising
    std::vector<DistortionRow> flagged;  // measured, but with no distortion figure
    PathLatency knownLatency;            // the sweep's (engine/path_latency.h)
    CalibrationNote calibrationFile;     // the calibration file applied (measure/chain_calibration.h)
    // With several channels measured: which one this is, for a comment line
    // ("channel right: right input (Rch), ..."); empty with one.
    std::string channel;
    // False when the method measures no THD+N and no noise (an exponential
    // sweep): those columns read "n/a".
    bool noiseMeasured = true;

    // One line naming the flagged points and why, or empty.
    std::string flaggedText() const;
    // The rows' worst uncertainty of the fundamental's response, for a
    // comment line; empty without rows.
    std::string fundamentalUncertaintyText() const;
    // Each harmonic's worst standard uncertainty over the rows where it
    // stands out of it, and at how many it does not, for a comment line
    // ("H2 0.0012 dB, H3 0.041 dB (2 points at the noise), H4 at the noise,
    // ..."); empty without rows.
    std::string harmonicUncertaintyText() const;
};

// A harmonic whose standard uncertainty reaches this many dB (a relative
// one of a third: the harmonic less than three times its uncertainty, as
// noise alone makes it at one point in a hundred) is at the noise.
constexpr double kAtTheNoiseDb = 8.685889638065037 / 3;

// The lowest level the tables give in dB (an amplitude of 1e-15 relative, or
// of exactly zero, reads this).
constexpr double kDistortionFloorDb = -300;

// What a point's flags say, its own and the distortion's, joined by "; ".
std::string distortionFlagText(uint16_t flags, uint16_t distortionFlags);

// The outputs' view of `sweep`'s distortion.
DistortionTable distortionTable(const PreciseSweep& sweep);

}  // namespace scopelab
