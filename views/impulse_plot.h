#pragma once
// The geometry of an impulse response drawn with its gate, shared by the
// impulse response view and the report image's impulse panel: a stretch of
// time around the linear gate (ms from the sweep's first sample, so the
// delay shows), the response's envelope in dB below its peak (the largest
// |h| of each column), the gate's weight over the same time, the peak and the
// noise floor. Plain values, no drawing.
//
// Thread safety: plain values and pure functions; GUI thread (or the
// headless tool's main thread).

#include <cstdint>
#include <string>
#include <vector>

#include "measure/sweep_analysis.h"

namespace scopelab {

struct ImpulsePoint {
    double ms = 0;
    double value = 0;  // dB re the peak (the envelope), or the weight 0 .. 1 (the gate)
};

struct ImpulsePlot {
    bool empty = true;  // nothing measured yet
    double firstMs = 0, lastMs = 1;       // the time across
    double topDb = 0, bottomDb = -140;    // the level up
    double peakMs = 0, delaySamples = 0;
    double floorDb = 0;                   // NaN when not measured
    double gateFirstMs = 0, gateLastMs = 0;
    std::vector<ImpulsePoint> envelope;   // one a column; none before the sweep's first sample
    std::vector<ImpulsePoint> gate;       // the linear gate's weight

    // Where `ms` and `db` lie across and up, 0 .. 1 (clamped up).
    double across(double ms) const { return (ms - firstMs) / (lastMs - firstMs); }
    double up(double db) const;
    // The time marks: 1-2-5 steps, about six across.
    std::vector<double> timeMarks() const;
    // The level marks: every 20 dB from the top.
    std::vector<double> levelMarks() const;
};

// The plot of `result`'s linear response and gate over `columns` columns.
ImpulsePlot impulsePlot(const SweepResult& result, int32_t columns);

// "12.5 ms", "0.25 ms", "-45.0 dB".
std::string impulseTimeText(double ms);

}  // namespace scopelab
