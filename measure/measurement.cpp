// Frequency-response measurement: each sweep point's log magnitude and phase,
// calibration against a stored reference, and the hand-off of the curve.

#include <cmath>

#include "app/oscilloscope.h"
#include "measure/response_points.h"
#include "views/speana.h"

namespace scopelab {

void Oscilloscope::netdraw(int32_t n) {
    EngineState& e = engine;
    const int32_t k = e.netn;
    // The receivers read the first n points of the 512-point arrays.
    const int32_t points = n < 0 ? 0 : (n > kResponsePoints ? kResponsePoints : n);
    if (k >= 0 && k < kResponsePoints) {
        const float x = e.re[k];
        const float y = e.im[k];
        float m = std::sqrt(y * y + x * x) * 10.0f;
        if (m == 0.0f) m = 1e-12f;
        const float level = std::log10(m);
        const float degrees = static_cast<float>(static_cast<double>(std::atan2(y, x)) * 57.29577951308232);
        const float turns = static_cast<float>(static_cast<double>(degrees) * 0.25 / 90.0);
        const bool calibrated = calsw.load(std::memory_order_relaxed) == kCalibrationOn;
        if (calibrated) {
            e.mag[k] = level - e.calmg[k];
            float p = turns - e.calph[k];
            if (p > 0.5f) p -= 1.0f;
            if (p < -0.5f) p += 1.0f;
            e.pha[k] = p;
        } else {
            e.mag[k] = level;
            e.pha[k] = turns;
        }
        // The tone of channel 1's tracking generator (which counts netn) is
        // the frequency the point was measured at.
        responsePoints.record(k, points, e.phch1, e.mag[k], e.pha[k], calibrated,
                              smplrate.load(std::memory_order_relaxed), samples.load(std::memory_order_relaxed));
    }
    e.chirpsw1 = 0;
    e.chirpsw2 = 0;
    e.chirpsw3 = 0;
    if (speana) {
        speana->noteResponsePoint(k, smplrate.load(std::memory_order_relaxed));
        speana->network(e.pha.data(), e.mag.data(), points);
    }
    if (savespeanasw.load(std::memory_order_relaxed) == 1) savewave(e.pha.data(), e.mag.data(), points);
}

void Oscilloscope::cal() {
    // A press while on (or while a reference waits to be taken) switches off;
    // otherwise the cycle takes the reference at its next block.
    int32_t state = calsw.load(std::memory_order_acquire);
    while (!calsw.compare_exchange_weak(state, state == kCalibrationOff ? kCalibrationRequested : kCalibrationOff,
                                        std::memory_order_acq_rel)) {
    }
}

void Oscilloscope::takeCalibrationRequest() {
    if (calsw.load(std::memory_order_acquire) != kCalibrationRequested) return;
    engine.calmg = engine.mag;
    engine.calph = engine.pha;
    int32_t expected = kCalibrationRequested;
    calsw.compare_exchange_strong(expected, kCalibrationOn, std::memory_order_acq_rel);
}

}  // namespace scopelab
