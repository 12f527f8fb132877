#include "ui/qt_painter.h"

#include <QString>

namespace scopelab {

QPainterPath toQPainterPath(const Path& path, double viewHeight) {
    QPainterPath out;
    for (const PathElement& e : path.elements()) {
        const QPointF p(e.x, viewHeight - e.y);
        switch (e.op) {
            case PathOp::Move: out.moveTo(p); break;
            case PathOp::Line: out.lineTo(p); break;
            case PathOp::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

QColor toQColor(const Colour& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

QtPainter::QtPainter(QPainter& painter, double viewHeight, QColor textColour)
    : painter_(painter), height_(viewHeight), textColour_(textColour) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

void QtPainter::fill(const Path& path, const Colour& colour) {
    painter_.fillPath(toQPainterPath(path, height_), toQColor(colour));
}

void QtPainter::stroke(const Path& path, const Colour& colour, const DashPattern* dash) {
    if (path.empty()) return;
    QPen pen(toQColor(colour), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (dash) {
        QList<qreal> pattern;
        for (int i = 0; i < dash->count; ++i) pattern.append(dash->lengths[i]);  // in line widths: 1.0
        pen.setDashPattern(pattern);
        pen.setDashOffset(dash->phase);
    }
    painter_.strokePath(toQPainterPath(path, height_), pen);
}

void QtPainter::text(float x, float y, std::string_view text) {
    painter_.setPen(textColour_);
    painter_.drawText(QPointF(x, height_ - y), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace scopelab
