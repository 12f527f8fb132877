/*
 * Lays the message out with QTextLayout in a label whose height follows from font and margins, not
 * from the text. setMessage() stores the text in QLabel; paintEvent() then asks showsWhole()
 * whether to draw it in one piece or line by line from shownLines(). Counting, cutting and drawing
 * share the options of wrapping(), so that they break lines alike.
 */
#include "ui/message_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace scopelab {
namespace {

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent) {
    // Ignored lets the layout choose any width, so a long message cannot widen the window; the
    // height is the one fitHeight() sets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::NoTextInteraction);
    fitHeight();
}

void MessageLabel::setMessage(const QString& text) {
    setToolTip(text);
    // The parameter hides the member text(), hence the qualified call.
    if (text == QLabel::text()) return;
    setText(text);
    fitHeight();
    update();
}

int MessageLabel::linesAt(int width) const {
    // An empty message or a label without width counts as no lines, so showsWhole() is true for
    // it.
    if (text().isEmpty() || width <= 0) return 0;
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int MessageLabel::linesNeeded() const { return linesAt(contentsRect().width()); }

bool MessageLabel::showsWhole() const { return linesNeeded() <= kReservedLines; }

QStringList MessageLabel::shownLines() const {
    const int width = contentsRect().width();
    QStringList lines;
    if (text().isEmpty() || width <= 0) return lines;
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With three lines stored, 3 + 1 equals kReservedLines, so the fourth is built from
        // everything left and the loop ends.
        if (lines.size() + 1 == kReservedLines) {
            // The last line that fits takes the rest of the message, cut.
            QString rest = text().mid(line.textStart()).simplified();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int MessageLabel::heightFor() const {
    const QMargins m = contentsMargins();
    // Independent of the message: with a line spacing of 16 and no margins this is 4 * 16 + 2 = 66
    // pixels.
    return kReservedLines * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2;
}

void MessageLabel::fitHeight() {
    const int h = heightFor();
    // resizeEvent() calls this too, so a height that already fits must not be set again.
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

QSize MessageLabel::sizeHint() const { return minimumSizeHint(); }

QSize MessageLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M")) + m.left() + m.right(), heightFor());
}

void MessageLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    if (showsWhole()) {
        painter.drawText(QRectF(contentsRect()), text(), wrapping());
        return;
    }
    const QRect r = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    const QStringList lines = shownLines();
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QRect(r.left(), r.top() + i * spacing, r.width(), spacing), Qt::AlignLeft | Qt::AlignTop,
                         lines[i]);
    }
}

void MessageLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fitHeight();
}

void MessageLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitHeight();
}

}  // namespace scopelab
