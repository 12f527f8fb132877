/*
 * Counts the message's lines at the current width with QTextLayout, then fixes the label's height
 * to suit. Text, width and font all affect that count, so setMessage, resizeEvent and changeEvent
 * each lead to fitHeight. Measuring and painting share the options from wrapping(), which keeps
 * the lines counted in step with the lines drawn.
 */
#include "ui/message_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace scopelab {
namespace {

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::NoTextInteraction);
    fitHeight();
}

void MessageLabel::setMessage(const QString& text) {
    setToolTip(text);
    if (text == QLabel::text()) return;
    setText(text);
    fitHeight();
    update();
}

int MessageLabel::linesAt(int width) const {
    // Zero lines still get the reserved height from heightFor.
    if (text().isEmpty() || width <= 0) return 0;
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, which starts where this line ends.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int MessageLabel::linesNeeded() const { return linesAt(contentsRect().width()); }

bool MessageLabel::showsWhole() const { return heightFor(linesNeeded()) <= height(); }

int MessageLabel::heightFor(int lines) const {
    const QMargins m = contentsMargins();
    // With a line spacing of 16 and no margins, one line gives 3 * 16 + 2 = 50 and five lines give
    // 82.
    return std::max(lines, kReservedLines) * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2;
}

void MessageLabel::fitHeight() {
    const int h = heightFor(linesNeeded());
    // setFixedHeight can cause a resize that calls fitHeight again; the test ends that round once
    // the height fits. The minimum is tested too, since the height may match before it has been
    // fixed.
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

QSize MessageLabel::sizeHint() const { return minimumSizeHint(); }

QSize MessageLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M")) + m.left() + m.right(),
                 heightFor(linesNeeded()));
}

void MessageLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    painter.drawText(QRectF(contentsRect()), text(), wrapping());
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
