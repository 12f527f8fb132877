#pragma once
// The two views as widgets of fixed size: each paints its view's geometry with
// QPainter and repaints when the window's timer finds a redraw request.
//
// Thread safety: GUI thread only; the views' data side runs on the audio thread
// (views/display.h, views/speana.h).

#include <QWidget>
#include <functional>

#include "views/display.h"
#include "views/speana.h"

namespace scopelab {

class OscilloscopeWidget : public QWidget {
    Q_OBJECT
public:
    OscilloscopeWidget(Display& view, QWidget* parent = nullptr);
    Display& view() { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Display& view_;
};

class SpectrumWidget : public QWidget {
    Q_OBJECT
public:
    SpectrumWidget(Speana& view, QWidget* parent = nullptr);
    Speana& view() { return view_; }
    // Painted after the view's own picture, in the view's coordinates.
    std::function<void(Painter&)> afterDraw;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Speana& view_;
};

}  // namespace scopelab
