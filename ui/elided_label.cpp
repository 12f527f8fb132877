/*
 * Leaves the whole text in the QLabel and cuts it only while painting, so each new width elides
 * afresh from the full string. The size hints depend on font and margins, not on the text.
 */
#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace scopelab {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Ignored makes the layout disregard the width hint; Fixed holds the height to the hint's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == QLabel::text()) return;
    setText(text);
    setToolTip(text);
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const { return minimumSizeHint(); }

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // Wide enough for the ellipsis alone.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom() + 4);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

}  // namespace scopelab
