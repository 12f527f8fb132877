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

inline OutputPacer::Slack slackFor(int32_t level, double deviceRate, size_t deviceBlock, bool otherThread) {
    const double seconds = safetySeconds(level);
    const size_t time = static_cast<size_t>(std::ceil(std::clamp(seconds * deviceRate, 0.0, 1e7)));
    OutputPacer::Slack s;
    s.otherThread = otherThread;
    s.frames = otherThread ? time : 0;
    // Twice the level's time, and at least two blocks beyond the first slack.
    s.bound = std::max(2 * time, s.frames + 2 * deviceBlock);
    return s;
}

}  // namespace scopelab
