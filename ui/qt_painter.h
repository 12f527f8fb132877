#pragma once
// Paints a view's geometry with QPainter: the view's coordinates (origin at
// the lower-left corner, y up) are flipped into the widget's (y down), and
// may be scaled to the widget's size. Scaling moves the points only: lines
// stay one pixel wide and text keeps its size (drawn at screen resolution).
//
// Thread safety: GUI thread only (or any one thread painting on a QImage).

#include <QPainter>
#include <QPainterPath>

#include "views/painter.h"

namespace scopelab {

QPainterPath toQPainterPath(const Path& path, double viewHeight);
QColor toQColor(const Colour& colour);

class QtPainter : public Painter {
public:
    QtPainter(QPainter& painter, double viewHeight, QColor textColour = Qt::black);
    void fill(const Path& path, const Colour& colour) override;
    void stroke(const Path& path, const Colour& colour, const DashPattern* dash) override;
    void text(float x, float y, std::string_view text) override;
    void styledText(float x, float y, std::string_view text, const TextStyle& style) override;
    void image(const Rect& where, const uint32_t* pixels, int width, int height, int firstColumn) override;
    float textHeight() const override;
    float textWidth(std::string_view text) const override;
    // From the cache when one is set (setPictureCache), else painted.
    void unchanging(uint64_t key, const std::function<void(Painter&)>& paint) override;
    // Where unchanging() keeps its pictures; null (the default) keeps none.
    void setPictureCache(class PictureCache* cache) { cache_ = cache; }

    // View units to widget units: x by sx, y by sy (1 and 1 unless set).
    void setScale(double sx, double sy) {
        sx_ = sx;
        sy_ = sy;
    }
    QPointF map(float x, float y) const { return QPointF(x * sx_, (height_ - y) * sy_); }

private:
    QPainter& painter_;
    double height_;
    QColor textColour_;
    double sx_ = 1, sy_ = 1;
    class PictureCache* cache_ = nullptr;
};

}  // namespace scopelab
