#pragma once
// Paints a view's geometry with QPainter: the view's coordinates (origin at
// the lower-left corner, y up) are flipped into the widget's (y down).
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

private:
    QPainter& painter_;
    double height_;
    QColor textColour_;
};

}  // namespace scopelab
