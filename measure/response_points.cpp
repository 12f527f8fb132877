#include "measure/response_points.h"

#include <algorithm>

namespace scopelab {

void ResponsePointCapture::startSweep(int32_t first, int32_t count, int32_t rate, int32_t block, bool keepPoints) {
    firstIndex_ = first;
    sweep_.rate = rate;
    sweep_.block = block;
    sweep_.steps = count;
    sweep_.complete = false;
    if (keepPoints) return;
    sweep_.hz.fill(0.0f);
    sweep_.calibrated.fill(0);
}

void ResponsePointCapture::record(int32_t index, int32_t count, float hz, float mag, float pha, bool calibrated,
                                  int32_t rate, int32_t block) {
    recorder_.use("the points are recorded by one thread");
    count = std::min(count, ResponsePointSet::kCapacity);
    if (index < 0 || index >= count) return;
    const bool newMeasurement = rate != sweep_.rate || block != sweep_.block || count != sweep_.steps;
    if (newMeasurement) completedOne_ = false;
    // Until a sweep is whole, the points measured so far stay, each new one
    // in the place of the one measured a sweep earlier.
    if (newMeasurement || index <= lastIndex_) startSweep(index, count, rate, block, !newMeasurement && !completedOne_);
    lastIndex_ = index;

    sweep_.hz[index] = hz;
    sweep_.mag[index] = mag;
    sweep_.pha[index] = pha;
    sweep_.calibrated[index] = calibrated ? 1 : 0;
    // Only a sweep that began at its first point is whole.
    if (index == count - 1 && firstIndex_ == 0) {
        sweep_.complete = true;
        ++sweep_.sequence;
        completedOne_ = true;
    } else if (completedOne_) {
        return;  // the last complete sweep stays the one handed over
    }
    exchange_.writing() = sweep_;
    exchange_.publishWritten();
}

}  // namespace scopelab
