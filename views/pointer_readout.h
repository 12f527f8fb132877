#pragma once
// Where the readout of the point under the pointer is written over a view:
// a little above the pointer, on its right in the view's left half and on
// its left in the right half, below the view's top edge; and clear of a text
// another pass wrote for the same point (the distortion layer's reading near
// the view's foot), above it, which the readout would otherwise cover when
// the pointer is low in the view.
//
// Thread safety: plain values; GUI thread (the one thread that paints).

#include <string_view>

#include "views/painter.h"
#include "views/path.h"

namespace scopelab::pointer_readout {

// The readout's anchor, for Painter::styledText.
struct Place {
    float x = 0, y = 0;
    TextAlign align = TextAlign::Left;
};

// The place of `text` (as `painter` measures it) read at the pointer (x, y)
// on a view `width` by `height`, meeting no part of `keepClear` (view
// units; one without width or height keeps nothing clear).
Place place(const Painter& painter, std::string_view text, float x, float y, float width, float height,
            const Rect& keepClear = {});

}  // namespace scopelab::pointer_readout
