#pragma once
// The oscilloscope's automatic measurements of one trace over the samples it
// shows: peak-to-peak, RMS and mean, and the period (views/scope_period.h)
// over every sample the trace draws, so a width that shows a single period
// still reads its frequency. Plain functions; no allocation (the view
// measures on the audio thread while it builds the trace).

#include <cstdint>

namespace scopelab::scope {

struct TraceMeasures {
    bool valid = false;      // at least one finite sample
    int32_t samples = 0;     // the samples measured
    double vpp = 0, rms = 0, mean = 0;
    double periodSamples = 0;  // 0: no single period
};

// The levels over s[0 .. count - 1], the period over s[0 .. drawn - 1] (the
// samples shown when `drawn` is below `count`), each up to the first NaN
// (where the trace ends).
TraceMeasures measureTrace(const float* s, int32_t count, int32_t drawn);
inline TraceMeasures measureTrace(const float* s, int32_t count) { return measureTrace(s, count, count); }

// The frequency of a period at `smplrate`; 0 when either is not above 0.
double frequencyHz(const TraceMeasures& m, int32_t smplrate);

}  // namespace scopelab::scope
