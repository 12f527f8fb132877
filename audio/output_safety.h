#pragma once
// The output slack each safety level asks for: the time the block cycle may
// come late before the output device runs dry, paid for in latency. Where
// the pushes come on another thread than the device's periods (every
// PortAudio stream: the input stream drives the cycle) the slack is the
// level's time (and the pacer's first fill waits for one block more, as the
// two streams' callbacks come in either order); a JACK stream's pushes come
// in the same callback, before its periods, so it starts with none. Either may grow on a measured underrun,
// one block at a time, up to the level's bound.
//
// Thread safety: pure functions.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/output_pacer.h"

namespace scopelab {

// The level's time in seconds: 1 low latency, 2 normal (the default), 3 safe.
inline double safetySeconds(int32_t level) { return level <= 1 ? 0.0 : level == 2 ? 0.020 : 0.060; }
inline constexpr int32_t kDefaultSafety = 2;

// The shortest device period the level asks for where the card chooses it
// (a PortAudio stream without conversion): a sound server's client that
// wakes later than its period loses that period without a word (PipeWire's
// ALSA plugin does), and a busy machine wakes even a real-time thread some
// milliseconds late. Low latency keeps the period at one block.
inline double leastPeriodSeconds(int32_t level) { return level <= 1 ? 0.0 : level == 2 ? 0.010 : 0.020; }

// Blocks of `blockFrames` at `rate` in one device period at `level`: the
// fewest whose time reaches the level's least period (1 at the least).
inline size_t periodBlocks(int32_t level, double rate, size_t blockFrames) {
    if (blockFrames == 0 || !(rate > 0)) return 1;
    const double blocks = std::ceil(leastPeriodSeconds(level) * rate / static_cast<double>(blockFrames));
    return static_cast<size_t>(std::clamp(blocks, 1.0, 64.0));
}

// The output's slack at `level` for blocks of `deviceBlock` device frames,
// pushed `pushBlocks` at a time (the input's period).
inline OutputPacer::Slack slackFor(int32_t level, double deviceRate, size_t deviceBlock, bool otherThread,
                                   size_t pushBlocks = 1) {
    const double seconds = safetySeconds(level);
    const size_t time = static_cast<size_t>(std::ceil(std::clamp(seconds * deviceRate, 0.0, 1e7)));
    OutputPacer::Slack s;
    s.otherThread = otherThread;
    s.pushFrames = std::max<size_t>(1, pushBlocks) * deviceBlock;
    s.frames = otherThread ? time : 0;
    // Twice the level's time, and at least two blocks beyond the first slack.
    s.bound = std::max(2 * time, s.frames + 2 * deviceBlock);
    return s;
}

}  // namespace scopelab
