#include "ui/qt_painter.h"

#include <QImage>

#include <QPaintDevice>
#include <QString>

#include "ui/picture_cache.h"

#include <algorithm>
#include <cmath>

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

void QtPainter::image(const Rect& where, const uint32_t* pixels, int width, int height, int firstColumn) {
    if (width <= 0 || height <= 0) return;
    // The pixels are borrowed for the call, not copied.
    const QImage picture(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_RGB32);
    const QPointF topLeft = map(static_cast<float>(where.x), static_cast<float>(where.y + where.height));
    const QPointF bottomRight = map(static_cast<float>(where.x + where.width), static_cast<float>(where.y));
    const QRectF target(topLeft, bottomRight);
    const int first = std::clamp(firstColumn, 0, width - 1);
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The ring's two pieces: from `first` to the end at the left, the rest after it.
    const double split = target.left() + target.width() * (width - first) / width;
    painter_.drawImage(QRectF(QPointF(target.left(), target.top()), QPointF(split, target.bottom())), picture,
                       QRectF(first, 0, width - first, height));
    if (first > 0)
        painter_.drawImage(QRectF(QPointF(split, target.top()), target.bottomRight()), picture, QRectF(0, 0, first, height));
    painter_.restore();
}

void QtPainter::fill(const Path& path, const Colour& colour) {
    if (sx_ == 1 && sy_ == 1) {
        painter_.fillPath(toQPainterPath(path, height_), toQColor(colour));
        return;
    }
    QPainterPath out;
    for (const PathElement& e : path.elements()) {
        switch (e.op) {
            case PathOp::Move: out.moveTo(map(e.x, e.y)); break;
            case PathOp::Line: out.lineTo(map(e.x, e.y)); break;
            case PathOp::Close: out.closeSubpath(); break;
        }
    }
    painter_.fillPath(out, toQColor(colour));
}

namespace {

// The drawn pieces of one polyline under a dash pattern that starts afresh at
// the polyline's first point.
void appendDashes(const QPolygonF& line, const DashPattern& dash, QList<QLineF>& out) {
    double period = 0;
    for (int i = 0; i < dash.count; ++i) period += dash.lengths[i];
    if (dash.count < 1 || !(period > 0)) return;
    int index = 0;
    double left = dash.lengths[0];  // what remains of the current dash or gap
    for (double skip = std::fmod(static_cast<double>(dash.phase), period); skip > 0;) {
        const double step = std::min(skip, left);
        skip -= step;
        left -= step;
        if (left <= 0) {
            index = (index + 1) % dash.count;
            left = dash.lengths[index];
        }
    }
    for (qsizetype k = 1; k < line.size(); ++k) {
        QPointF from = line[k - 1];
        const QPointF to = line[k];
        double length = QLineF(from, to).length();
        while (length > 0) {
            const double step = std::min(length, left);
            const QPointF next = from + (to - from) * (step / length);
            if (index % 2 == 0) out.append(QLineF(from, next));
            from = next;
            length -= step;
            left -= step;
            if (left <= 0) {
                index = (index + 1) % dash.count;
                left = dash.lengths[index];
            }
        }
    }
}

}  // namespace

void QtPainter::stroke(const Path& path, const Colour& colour, const DashPattern* dash) {
    if (path.empty()) return;
    QPen pen(toQColor(colour), 1.0);
    // On a high-density device an antialiased line one point wide costs about
    // fifteen times as much to rasterise as a one-pixel line, too much for a
    // full trace in a frame; solid lines are drawn one device pixel wide there.
    const qreal ratio = painter_.device() ? painter_.device()->devicePixelRatioF() : 1.0;
    if (!dash && ratio > 1.0) pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // Each subpath as a polyline (or a polygon when closed): the raster engine
    // strokes these far faster than a general path. Dashes are cut here and
    // drawn as plain segments, which is much faster than the toolkit's dashing;
    // dashed lines are the grid, axis-aligned on pixel centres, so they are
    // drawn crisp without antialiasing.
    QList<QLineF> dashes;
    QPolygonF line;
    auto flush = [&](bool closed) {
        if (closed && !line.isEmpty()) line.append(line.front());
        if (line.size() >= 2) {
            if (dash) {
                appendDashes(line, *dash, dashes);
            } else {
                painter_.drawPolyline(line);
            }
        }
        line.clear();
    };
    for (const PathElement& e : path.elements()) {
        switch (e.op) {
            case PathOp::Move:
                flush(false);
                line.append(map(e.x, e.y));
                break;
            case PathOp::Line: line.append(map(e.x, e.y)); break;
            case PathOp::Close: flush(true); break;
        }
    }
    flush(false);
    if (dash) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.drawLines(dashes);
        painter_.setRenderHint(QPainter::Antialiasing, true);
    }
}

void QtPainter::text(float x, float y, std::string_view text) {
    painter_.setPen(textColour_);
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (cache_) {
        // Laid out once; drawn with its baseline at the point, as drawText does.
        const QPointF at = map(x, y);
        painter_.drawStaticText(QPointF(at.x(), at.y() - QFontMetricsF(painter_.font()).ascent()),
                                cache_->laidOut(painter_.font(), painter_.deviceTransform(), t));
        return;
    }
    painter_.drawText(map(x, y), t);
}

void QtPainter::styledText(float x, float y, std::string_view text, const TextStyle& style) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetricsF metrics(painter_.font());
    const double width = cache_ ? cache_->textAdvance(painter_.font(), t) : metrics.horizontalAdvance(t);
    const QPointF anchor = map(x, y);
    double left = anchor.x();
    if (style.align == TextAlign::Centre) left -= width / 2;
    if (style.align == TextAlign::Right) left -= width;
    const double bottom = anchor.y();
    if (style.boxed) {
        painter_.fillRect(QRectF(left - 3, bottom - metrics.height(), width + 6, metrics.height()), QColor(0, 0, 0, 150));
    }
    painter_.setPen(toQColor(style.colour));
    if (cache_) {
        // Laid out once: the top of the line box, where the baseline lies an ascent below.
        painter_.drawStaticText(QPointF(left, bottom - metrics.descent() - metrics.ascent()),
                                cache_->laidOut(painter_.font(), painter_.deviceTransform(), t));
        return;
    }
    painter_.drawText(QPointF(left, bottom - metrics.descent()), t);
}

float QtPainter::textHeight() const { return static_cast<float>(QFontMetricsF(painter_.font()).height() / sy_); }

float QtPainter::textWidth(std::string_view text) const {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const double advance = cache_ ? cache_->textAdvance(painter_.font(), t) : QFontMetricsF(painter_.font()).horizontalAdvance(t);
    return static_cast<float>(advance / sx_);
}

void QtPainter::unchanging(uint64_t key, const std::function<void(Painter&)>& paint) {
    QPaintDevice* device = painter_.device();
    // Only on a plain device: a painter already transformed or clipped by its
    // caller paints directly.
    if (!cache_ || !device || painter_.transform().type() != QTransform::TxNone) {
        paint(*this);
        return;
    }
    const QSize size(device->width(), device->height());
    const qreal ratio = device->devicePixelRatioF();
    const QPixmap* picture = cache_->find(key, size, ratio, sx_, sy_, painter_.font());
    if (!picture) {
        // Opaque (the picture covers what lies under it), so that it is
        // copied rather than blended.
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::black);
        {
            QPainter p(&pixmap);
            p.setFont(painter_.font());
            QtPainter inner(p, height_, textColour_);
            inner.setScale(sx_, sy_);
            paint(inner);
        }
        picture = &cache_->keep(key, size, ratio, sx_, sy_, painter_.font(), std::move(pixmap));
    }
    painter_.drawPixmap(QPointF(0, 0), *picture);
}

}  // namespace scopelab
