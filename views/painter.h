#pragma once
// What a view needs to draw itself. The window implements it over its toolkit;
// tests record the calls. Coordinates are the view's: origin at the lower-left
// corner, y growing upwards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "views/path.h"

namespace scopelab {

enum class TextAlign : unsigned char { Left, Centre, Right };

// How the readable layer writes its text.
struct TextStyle {
    Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    TextAlign align = TextAlign::Left;  // where x lies on the text
    bool boxed = true;                  // on a translucent dark box
};

class Painter {
public:
    virtual ~Painter() = default;
    // Fills the closed subpaths of `path`.
    virtual void fill(const Path& path, const Colour& colour) = 0;
    // Strokes `path` with a line width of 1.0, solid when `dash` is null.
    virtual void stroke(const Path& path, const Colour& colour, const DashPattern* dash) = 0;
    // Plain text in the default font and text colour, its lower-left corner at (x, y).
    virtual void text(float x, float y, std::string_view text) = 0;

    // ---- The readable layer's text. A painter that only records or discards
    // may keep the defaults: plain text and a fixed estimate of its size.
    // Text whose line box has its bottom at y (descenders included) and x
    // placed as `style.align` says.
    virtual void styledText(float x, float y, std::string_view t, const TextStyle& style) {
        (void)style;
        text(x, y, t);
    }
    // The height of a line of the layer's text, and the width of `t`, in view units.
    virtual float textHeight() const { return 12.0f; }
    virtual float textWidth(std::string_view t) const { return 6.5f * static_cast<float>(t.size()); }

    // An image of width x height pixels, 0xAARRGGBB row by row from the top,
    // stretched over `where` (view coordinates) without smoothing. The image
    // is a ring of columns: column `firstColumn` is drawn at the left edge,
    // the columns after it follow, and those before it come after the last.
    // A painter that only records or discards may keep the default, which
    // paints nothing.
    virtual void image(const Rect& where, const uint32_t* pixels, int width, int height, int firstColumn = 0) {
        (void)where;
        (void)pixels;
        (void)width;
        (void)height;
        (void)firstColumn;
    }

    // Paints what `paint` draws through the painter it is given, a picture
    // that stays the same for as long as `key` does and that covers what lies
    // under it (a view's background and grid). A painter that keeps pictures
    // may paint a kept one instead; the default paints it.
    virtual void unchanging(uint64_t key, const std::function<void(Painter&)>& paint) {
        (void)key;
        paint(*this);
    }
};

}  // namespace scopelab
