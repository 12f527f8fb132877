#pragma once
// The persistent state of the signal engine: filter memories, oscillator
// phases and sweeps, the measurement arrays, the readout accumulators and the
// display divider. Zero at launch; never reset by compiling a script.
//
// Thread safety: owned by the audio thread while the cards run. Other threads
// read it only while no block can run (tests, after stopping the cards).
// `blocks` is the sequence of blocks run on it (base/call_sequence.h): the
// engine's entry points check that no other thread is inside a block then,
// so a touch from another thread while a block runs ends the program where
// the checks are compiled in.

#include <array>
#include <cstdint>

#include "base/call_sequence.h"

namespace scopelab {

constexpr int32_t kFirDelayLength = 2048;  // the longest block length
constexpr int32_t kResponsePoints = 512;

struct EngineState {
    // IIR filter states ("iir1": z11, z12; "iir2": z21, z22; the others unused).
    double z11 = 0, z12 = 0, z13 = 0, z14 = 0;
    double z21 = 0, z22 = 0, z23 = 0, z24 = 0;
    // FIR delay lines, element 0 the newest sample.
    std::array<float, kFirDelayLength> firbuf1{};
    std::array<float, kFirDelayLength> firbuf2{};

    // Signal generators.
    double ph1 = 0, ph2 = 0, ph3 = 0, ph4 = 0, ph5 = 0, ph6 = 0;
    int32_t chirpsw1 = 0, chirpsw2 = 0, chirpsw3 = 0;
    float phch1 = 0, phch2 = 0, phch3 = 0;

    // Frequency-response measurement.
    std::array<float, kResponsePoints> re{}, im{}, mag{}, pha{}, calmg{}, calph{};
    int32_t netn = 0;
    int32_t count = 0;

    // Readout accumulators, cleared after every block.
    float val1 = 0, val2 = 0, val3 = 0;

    // Display divider: 1 feeds the oscilloscope, 2 the spectrum; 0..10.
    int32_t osc = 0;

    // The blocks the cycle runs on this state, one at a time.
    contracts::CallSequence blocks;
};

}  // namespace scopelab
