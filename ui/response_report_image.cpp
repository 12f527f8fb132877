/*
 * Draws a laid-out report picture with QPainter onto either a raster image or an SVG document.
 * Both formats go through the same paint(), so a change there alters both. The encoded bytes are
 * collected in memory and handed to the file replacement only once drawing has succeeded, so a
 * failed drawing leaves the file untouched.
 */
#include "ui/response_report_image.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSvgGenerator>

#include <algorithm>
#include <cctype>

#include "base/replace_file.h"
#include "ui/qt_painter.h"

namespace scopelab {
namespace {

// Later items cover earlier ones: background, boxes, lines, then texts. Coordinates are used
// unscaled.
void paint(QPainter& p, const ReportPicture& picture) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(0, 0, picture.width, picture.height), Qt::white);
    for (const ReportBox& b : picture.boxes)
        p.fillRect(QRectF(b.rect.x, b.rect.y, b.rect.width, b.rect.height), toQColor(b.fill));
    for (const ReportLine& l : picture.lines) {
        // One point makes no segment, and points[0] below needs a non-empty list.
        if (l.points.size() < 2) continue;
        QPen pen(toQColor(l.colour), l.width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (l.dashed) pen.setDashPattern({4.0, 2.5});
        p.setPen(pen);
        QPainterPath path(QPointF(l.points[0].x, l.points[0].y));
        for (std::size_t i = 1; i < l.points.size(); ++i) path.lineTo(l.points[i].x, l.points[i].y);
        p.drawPath(path);
    }
    p.setPen(Qt::black);
    for (const ReportText& t : picture.texts) {
        QFont font = p.font();
        font.setPixelSize(static_cast<int>(t.size));
        font.setBold(t.bold);
        p.setFont(font);
        const QString text = QString::fromStdString(t.text);
        const double w = QFontMetricsF(font).horizontalAdvance(text);
        // A text 40 wide at x = 100 starts at 100, 80 or 60 for left, centre or right; t.y is its
        // baseline.
        const double x = t.anchor == ReportAnchor::kLeft ? t.x : t.anchor == ReportAnchor::kCentre ? t.x - w / 2 : t.x - w;
        p.drawText(QPointF(x, t.y), text);
    }
}

}  // namespace

ReportFormat reportFormatFor(const std::string& path) {
    // Shorter paths stay whole, since size() - 4 would wrap around.
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    // Taking unsigned char matters: tolower is undefined for the negative values a non-ASCII byte
    // can have as char.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".svg" ? ReportFormat::kSvg : ReportFormat::kPng;
}

QImage paintResponseReport(const ReportPicture& picture) {
    QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height), QImage::Format_RGB32);
    QPainter p(&image);
    paint(p, picture);
    p.end();
    return image;
}

Status writeResponseReport(const std::string& path, const ReportPicture& picture, ReportFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool made = false;
    if (format == ReportFormat::kSvg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(static_cast<int>(picture.width), static_cast<int>(picture.height)));
        svg.setViewBox(QRectF(0, 0, picture.width, picture.height));
        svg.setTitle("Frequency response");
        QPainter p;
        made = p.begin(&svg);
        if (made) {
            paint(p, picture);
            // Ending the painter completes the SVG in the buffer, so it must precede any use of
            // bytes.
            made = p.end();
        }
    } else {
        made = paintResponseReport(picture).save(&buffer, "PNG");
    }
    if (!made || bytes.isEmpty()) return Status::failure("cannot write " + path + ": the image could not be made");
    Status written =
        replaceFileContents(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!written.ok()) return Status::failure("cannot write " + path + ": " + written.message());
    return written;
}

}  // namespace scopelab
