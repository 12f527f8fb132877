#pragma once
// The rows of the waveform export: "x , a , b" with six decimals, where x is
// the time in seconds for a block of 256 samples or more, else a frequency
// that starts at 10 and grows by a factor of 1.1928398 per row (the response
// curve's points). The first line handed over is "clr", which empties the file.
//
// Thread safety: runs on the audio thread; never allocates or waits.

#include <cstdint>

#include "engine/cycle_sinks.h"
#include "engine/cycle_switches.h"

namespace scopelab {

// Hands "clr" and one row per point to `sink`.
void writeWaveformRows(const float* a, const float* b, int32_t count, int32_t smplrate, LineSink& sink);

// One export: the rows go to `sink` when there is one, and both export
// requests are cleared either way.
void savewave(CycleSwitches& switches, LineSink* sink, const float* a, const float* b, int32_t count);

}  // namespace scopelab
