#pragma once
// The latency of the measuring path that the program itself knows, in frames
// at the card's rate: its own buffering (the frames the output pacer keeps
// waiting at a period, the input's device period it asked for) and what the
// sound server reports for its side of the path (PortAudio's stream latency,
// a JACK port's latency range, the built-in loopback device's one block).
// What the device under test and the converters add is not in it: that is
// measured. Two runs whose known latencies differ differ in their loop delay
// by that much, so a reference is aligned by the difference.
//
// Thread safety: a plain value.

#include <cstdint>

namespace scopelab {

struct PathLatency {
    bool known = false;
    int64_t pacer = 0;    // the output pacer's fill at a period
    int64_t periods = 0;  // the device periods asked for (the input's)
    int64_t server = 0;   // what the sound server reports, both ways
    uint64_t devices = 0;  // which devices it is of (the device menus' choices)
    // Frames in all; -1 when not known.
    int64_t total() const { return known ? pacer + periods + server : -1; }
    bool operator==(const PathLatency&) const = default;

    // The path of an input card and an output card: known when both parts are.
    static PathLatency sum(const PathLatency& a, const PathLatency& b) {
        if (!a.known || !b.known) return {};
        return {true, a.pacer + b.pacer, a.periods + b.periods, a.server + b.server, a.devices};
    }
};

}  // namespace scopelab
