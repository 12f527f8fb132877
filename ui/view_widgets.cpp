#include "ui/view_widgets.h"

#include <QPainter>
#include <QResizeEvent>

#include "ui/qt_painter.h"

namespace scopelab {

OscilloscopeWidget::OscilloscopeWidget(Display& view, QWidget* parent) : QWidget(parent), view_(view) {
    setFixedSize(static_cast<int>(view.width), static_cast<int>(view.height));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName("oscilloscopeView");
}

void OscilloscopeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QtPainter adapter(painter, height());
    view_.drawRect(adapter);
}

SpectrumWidget::SpectrumWidget(Speana& view, QWidget* parent) : QWidget(parent), view_(view) {
    setFixedSize(static_cast<int>(view.width.load()), static_cast<int>(view.height.load()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName("spectrumView");
}

void SpectrumWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    QtPainter adapter(painter, height(), palette().color(QPalette::WindowText));
    view_.drawRect(adapter);
    if (afterDraw) afterDraw(adapter);
}

void SpectrumWidget::resizeEvent(QResizeEvent* event) {
    view_.setFrameSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

}  // namespace scopelab
