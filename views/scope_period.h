#pragma once
// The period of a waveform as the oscilloscope reads it. Plain function; no
// allocation (the view measures on the audio thread while it builds the
// trace).
//
// A period is claimed only when the waveform is seen to repeat: the rising
// crossings of its mean (with a hysteresis scaled to the peak-to-peak, so
// noise on a slow edge is not counted twice; a larger one is tried when a
// small dip crosses the smaller in some periods only) must repeat with it,
// crossing for crossing, and the samples one period apart must agree. A sum of tones has several crossings in one period; the period is
// the shortest shift that passes both checks, and at least two whole periods
// must lie within the samples. Noise, tones whose sum does not repeat, and
// too few periods give none: no frequency rather than a wrong one.

#include <cstdint>

namespace scopelab::scope {

// The samples s[0 .. count - 1] up to the first NaN: how many, their extremes,
// their sum and their sum of squares (in double, in sample order).
struct SampleSpan {
    int32_t count = 0;
    double low = 0, high = 0, sum = 0, squares = 0;
};
SampleSpan spanOf(const float* s, int32_t count);

// The period in samples of s[0 .. count - 1] up to its first NaN; 0 when the
// samples show no single period.
double findPeriod(const float* s, int32_t count);

}  // namespace scopelab::scope
