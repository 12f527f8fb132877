#pragma once
// The numbers the readable layer writes on the views: units and time per
// division of the oscilloscope, round frequencies of a logarithmic axis, the
// dB and degree scales, the frequency of a response point, and the refined
// frequency of a spectrum's peak. Plain functions of their arguments; no
// state, no allocation except where a list is returned.

#include <cstdint>
#include <string>
#include <vector>

namespace scopelab::axis {

// Seconds per horizontal division of the oscilloscope: the time scale counts
// trunc(tscale ms at 96000 samples per second) samples across ten divisions,
// and those samples last samples / smplrate seconds. A time scale of 0 is
// taken as 1.0 (the view's lazy default); 0 for a rate of 0 or less.
double scopeSecondsPerDivision(float tscale, int32_t smplrate);

// Signal units per vertical division of a trace (full scale is 1); a scale of
// 0 is taken as 0.1 (the view's lazy default).
float scopeUnitsPerDivision(float scale);

// "250 ns", "9.38 µs", "0.1 ms", "2 s": three significant digits at most.
std::string formatSeconds(double seconds);
// "0.1", "0.25", "2": up to three significant digits, no trailing zeros.
std::string formatNumber(double value);
// "100", "1k", "2.5k", "20k": hertz with a k for thousands (axis labels).
std::string formatHertz(double hz);
// "456 Hz", "1.23 kHz": a frequency as a readout shows it.
std::string formatFrequency(double hz);

// Round values of a 1-2-5 sequence (1, 2, 5 times a power of ten) that lie in
// [low, high], in rising order. When fewer than three fit, every integer
// multiple of the decade (1 to 9) is used instead; when still fewer than two
// fit, evenly spaced round values of the linear range. Empty unless
// 0 < low < high and both are finite.
std::vector<double> roundFrequencies(double low, double high);

// Every multiple 1 to 9 of each decade in [low, high] (the lines of a log
// grid); empty when there would be more than 100, or unless 0 < low < high.
std::vector<double> decadeMultiples(double low, double high);

// The decibels of the spectrum's horizontal grid line `line` (1 to 10, from
// the bottom): the level that lands on 0.09 × line of the height. A dbscale
// of 0 is taken as 10.
double spectrumGridDb(int line, float reflevel, float dbscale);

// The response plot's scale lines, from the bottom: line k (0 to 9) lies at
// (0.10 + 0.09 k) of the height. The magnitude reads (k - 8) × 10 dB (0 dB
// at 0.82 of the height), the phase (k - 5) × 45 degrees (0 at 0.55); the
// lines 1 to 9 carry phases, -180 to 180.
constexpr int kResponseScaleLines = 10;
double responseLineFraction(int k);
double responseLineDb(int k);
double responseLineDegrees(int k);

// The tracking generator's step ratio for `steps` steps at `smplrate`:
// (smplrate / 20, integer division) ^ (1 / steps), as the generator rounds it.
double sweepStepRatio(int32_t smplrate, int32_t steps);
// The frequency of response point `index` of a sweep of `steps` steps:
// 10 Hz × R^index.
double responsePointHz(int32_t index, int32_t smplrate, int32_t steps);

// The peak of a spectrum of `count` bins given in dB (bin j at j × fs / N):
// the highest bin among those from `first` to `last`, its frequency refined
// for the Hann window from the level of its higher neighbour, and the level
// in dBFS of a sine there (views/sine_level.h).
struct Peak {
    bool found = false;
    int bin = 0;
    double hz = 0;   // refined frequency
    double db = 0;   // level of the highest bin
    double dbfs = 0; // the sine's level, dB full scale
};
Peak spectrumPeak(const float* levelsDb, int count, int first, int last, int32_t fs, int32_t n);

}  // namespace scopelab::axis
