#pragma once
// A whole sweep at 96000 Hz with 50 steps, as the point capture hands it over:
// point k at 10 Hz x R^k, with the log magnitude and the phase in turns the
// test chooses.

#include <cmath>
#include <functional>

#include "measure/response_points.h"

namespace scopelab::testing {

inline ResponsePointSet wholeSweep(const std::function<double(int)>& decades, const std::function<double(int)>& turns,
                                   bool calibrated = false) {
    ResponsePointSet set;
    set.rate = 96000, set.block = 512, set.steps = 50, set.complete = true;
    const double ratio = std::pow(4800.0, 1.0 / 50);
    for (int k = 0; k < 50; ++k) {
        set.hz[k] = static_cast<float>(10 * std::pow(ratio, k));
        set.mag[k] = static_cast<float>(decades(k));
        set.pha[k] = static_cast<float>(turns(k));
        set.calibrated[k] = calibrated;
    }
    return set;
}

}  // namespace scopelab::testing
