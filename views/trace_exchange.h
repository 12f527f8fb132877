#pragma once
// The trace of a view, built on the audio thread and painted on the GUI thread.
//
// Thread safety: a triple buffer (base/snapshot_exchange.h) of three paths
// of fixed capacity, allocated at creation. The builder (one thread, the audio
// thread) builds into a slot nobody else sees and publish() swaps it into the
// middle in one atomic exchange; the painter (one other thread, the GUI thread)
// takes the newest finished trace with acquire(), also one exchange at most.
// Neither side ever waits, and the slot being built is never the slot being
// painted.

#include <cstddef>
#include <utility>

#include "base/snapshot_exchange.h"
#include "views/path.h"

namespace scopelab {

class TraceExchange {
public:
    explicit TraceExchange(std::size_t capacity)
        : paths_(std::in_place, [capacity] { return Path(capacity); }) {}

    // Builder side: the path being built, private to the builder.
    Path& building() { return paths_.writing(); }
    // Builder side: the built path becomes the newest finished trace.
    void publish() { paths_.publishWritten(); }

    // Painter side: the newest finished trace; unchanged until the next acquire().
    const Path& acquire() { return paths_.acquire(); }
    // Painter side: the trace the last acquire() returned.
    const Path& acquired() const { return paths_.acquired(); }

private:
    SnapshotExchange<Path> paths_;
};

}  // namespace scopelab
