#pragma once
// The switches the GUI sets and the block cycle reads: rate and block length,
// the oscilloscope mode, the source, calibration and the export requests.
//
// Thread safety (the one rule for the whole group): every switch is an
// atomic. The GUI thread writes; the cycle reads each once where it needs it,
// with relaxed order, because no switch guards other data. Calibration is the
// exception: `calsw` is read and changed with acquire/release order, because
// the cycle takes the reference curve when it sees the request; and the
// controller's driver check, before the cycle, reads `filesw` with acquire
// order beside the card pointers it chooses between. The cycle
// itself writes back only the export requests (cleared when done) and `calsw`
// (a request taken becomes "on").

#include <atomic>
#include <cstdint>

namespace scopelab {

struct CycleSwitches {
    std::atomic<int32_t> smplrate{0};
    std::atomic<int32_t> samples{0};
    // 0 time traces, 1 X-Y.
    std::atomic<int32_t> oscsw{0};
    // 1 in sound-file mode.
    std::atomic<int8_t> filesw{0};
    // 0 off, 1 on; kCalibrationRequested while the reference waits to be taken.
    std::atomic<int32_t> calsw{0};
    static constexpr int32_t kCalibrationOff = 0;
    static constexpr int32_t kCalibrationOn = 1;
    static constexpr int32_t kCalibrationRequested = 2;
    // 1 while a waveform export (saveoscillosw) or a response export
    // (savespeanasw) waits for the next block.
    std::atomic<int32_t> saveoscillosw{0};
    std::atomic<int32_t> savespeanasw{0};
    // Counts the cards opened; a measurement reference belongs to one path.
    std::atomic<uint64_t> cardGeneration{0};
};

}  // namespace scopelab
