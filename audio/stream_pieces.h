#pragma once
// The sizes in which a sound card's stream works through a device period or
// a pushed block, so that any period length is served by buffers allocated
// before the stream starts.

#include <algorithm>
#include <cstddef>

namespace scopelab {

// Frames converted by the rate converter in one piece at most.
constexpr size_t kConverterPieceFrames = 8192;

// Frames of a device period taken in one piece at most, for blocks of
// `blockFrames`.
constexpr size_t streamPieceFrames(size_t blockFrames) { return std::max(kConverterPieceFrames, 4 * blockFrames); }

}  // namespace scopelab
