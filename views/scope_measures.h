#pragma once
// The oscilloscope's automatic measurements of one trace over the samples it
// shows: peak-to-peak, RMS, mean, and the period from the rising crossings of
// the mean (with a hysteresis of a tenth of the half peak-to-peak, so noise
// on a slow edge is not counted twice). Plain functions; no allocation (the
// view measures on the audio thread while it builds the trace).

#include <cstdint>

namespace scopelab::scope {

struct TraceMeasures {
    bool valid = false;      // at least one finite sample
    int32_t samples = 0;     // the samples measured
    double vpp = 0, rms = 0, mean = 0;
    double periodSamples = 0;  // 0: fewer than two rising crossings
};

// Over s[0 .. count - 1], up to the first NaN (where the trace ends).
TraceMeasures measureTrace(const float* s, int32_t count);

// The frequency of a period at `smplrate`; 0 when either is not above 0.
double frequencyHz(const TraceMeasures& m, int32_t smplrate);

}  // namespace scopelab::scope
