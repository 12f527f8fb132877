/*
 * Builds rectangles, counts subpaths and draws polylines that break at gaps, one path element per
 * point.
 */
#include "views/path.h"

#include <cmath>

namespace scopelab {

void Path::appendRect(const Rect& r) {
    const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
    const float x1 = static_cast<float>(r.x + r.width), y1 = static_cast<float>(r.y + r.height);
    moveTo(x0, y0);
    lineTo(x1, y0);
    lineTo(x1, y1);
    lineTo(x0, y1);
    closePath();
}

std::size_t Path::subpathCount() const {
    std::size_t n = 0;
    for (const PathElement& e : elements_) n += e.op == PathOp::Move ? 1 : 0;
    return n;
}

void BrokenLine::add(bool has, float x, float y, double value) {
    if (!has || !std::isfinite(y) || !std::isfinite(value)) {
        open_ = false;
        return;
    }
    // A phase going from 170 to -170 jumps by 340, so a new subpath starts there instead of a
    // stroke across the view.
    if (open_ && wraps_ && std::fabs(value - previous_) > 180.0) open_ = false;
    if (open_) {
        path_.lineTo(x, y);
    } else {
        path_.moveTo(x, y);
    }
    open_ = true;
    previous_ = value;
}

}  // namespace scopelab
