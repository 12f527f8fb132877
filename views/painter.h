#pragma once
// What a view needs to draw itself. The window implements it over its toolkit;
// tests record the calls. Coordinates are the view's: origin at the lower-left
// corner, y growing upwards.

#include <string_view>

#include "views/path.h"

namespace scopelab {

class Painter {
public:
    virtual ~Painter() = default;
    // Fills the closed subpaths of `path`.
    virtual void fill(const Path& path, const Colour& colour) = 0;
    // Strokes `path` with a line width of 1.0, solid when `dash` is null.
    virtual void stroke(const Path& path, const Colour& colour, const DashPattern* dash) = 0;
    // Plain text in the default font and text colour, its lower-left corner at (x, y).
    virtual void text(float x, float y, std::string_view text) = 0;
};

}  // namespace scopelab
