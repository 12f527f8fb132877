#pragma once
// The measured points that leave the program (FRD export, the report image,
// the reference comparison): the latest complete sweep, copied when its last
// point is drawn; before the first sweep of a measurement completes (the
// first after the program starts usually begins at its second point), the
// points measured so far, the newest at each index. The response view's own curve, which mixes the
// newest sweep with the previous one, is not this set.
//
// Thread safety: record() is called by the audio thread only (from the
// measurement's drawing step); it writes into a sweep of its own and hands
// whole sets over through a triple buffer (base/snapshot_exchange.h), with
// no allocation, lock or wait. latest() is called by one other thread only
// (the GUI thread, or the headless tool's main thread); the set it returns
// stays unchanged until its next call. Where the checks are compiled in, a
// second recording thread, or a second reading one, ends the program.

#include <array>
#include <cstdint>

#include "base/contracts.h"
#include "base/single_thread_use.h"
#include "engine/cycle_sinks.h"
#include "engine/engine_state.h"
#include "base/snapshot_exchange.h"

namespace scopelab {

// Below this frequency the detector's 7 Hz low-pass filters let part of the
// product at twice the tone frequency through, and the points scatter from
// sweep to sweep.
constexpr double kReliableFromHz = 40.0;

struct ResponsePointSet {
    static constexpr int32_t kCapacity = kResponsePoints;

    int32_t rate = 0;   // samples per second of the measurement
    int32_t block = 0;  // block length
    int32_t steps = 0;  // points in a sweep (the count handed to the response view)
    // True for a whole sweep; false while the first sweep is still running.
    bool complete = false;
    // Counts the complete sweeps handed over, this one included.
    uint64_t sequence = 0;
    // Point k: the tracking generator's frequency in hertz (0: not measured in
    // this sweep), log magnitude in decades, phase in turns, and whether
    // calibration was subtracted.
    std::array<float, kCapacity> hz{};
    std::array<float, kCapacity> mag{};
    std::array<float, kCapacity> pha{};
    std::array<uint8_t, kCapacity> calibrated{};
};

class ResponsePointCapture : public ResponsePointSink {
public:
    ResponsePointCapture() = default;
    ResponsePointCapture(const ResponsePointCapture&) = delete;
    ResponsePointCapture& operator=(const ResponsePointCapture&) = delete;

    // Audio thread: point `index` of a curve of `count` points was just
    // computed. A point at or below the previous index, or a change of rate,
    // block length or count, starts a new sweep; the point at count - 1
    // completes a sweep that began at point 0.
    void record(int32_t index, int32_t count, float hz, float mag, float pha, bool calibrated, int32_t rate,
                int32_t block) override;

    // Reader thread: the newest set handed over.
    const ResponsePointSet& latest() {
        contracts::requireOutsideBlockCycle("the points are read outside the block cycle");
        return exchange_.acquire();
    }

private:
    void startSweep(int32_t first, int32_t count, int32_t rate, int32_t block, bool keepPoints);

    // Audio thread only.
    contracts::SingleThreadUse recorder_;
    ResponsePointSet sweep_;
    int32_t lastIndex_ = -1;
    int32_t firstIndex_ = -1;  // where the sweep being recorded began
    bool completedOne_ = false;  // a complete sweep of this measurement was handed over

    SnapshotExchange<ResponsePointSet> exchange_;
};

}  // namespace scopelab
