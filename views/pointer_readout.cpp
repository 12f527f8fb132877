/*
 * Places a one-line readout beside a point, towards the view's middle, and lifts it over a
 * rectangle it would otherwise cover.
 */
#include "views/pointer_readout.h"

#include <algorithm>

namespace scopelab::pointer_readout {

Place place(const Painter& painter, std::string_view text, float x, float y, float width, float height,
            const Rect& keepClear) {
    const float lh = painter.textHeight();
    const float top = height - lh - 2;  // the highest bottom that keeps the line inside the view
    Place p;
    const bool right = x > width / 2;
    p.align = right ? TextAlign::Right : TextAlign::Left;
    p.x = x + (right ? -8.0f : 8.0f);
    // With height 200 and a 12-unit line, top is 186, so y = 190 gives 186, not 198.
    p.y = std::min(y + 8.0f, top);
    if (keepClear.width > 0 && keepClear.height > 0) {
        const float w = painter.textWidth(text);
        // Right-aligned text ends at p.x, so its left edge lies one text width before it.
        const double left = right ? p.x - w : p.x;
        const bool across = left < keepClear.x + keepClear.width && keepClear.x < left + w;
        const bool within = p.y < keepClear.y + keepClear.height && keepClear.y < p.y + lh;
        if (across && within) p.y = std::min(static_cast<float>(keepClear.y + keepClear.height) + 2, top);
    }
    return p;
}

}  // namespace scopelab::pointer_readout
