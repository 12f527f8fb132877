#pragma once
// The spectrogram view as a widget: its picture at the screen's pixel
// density, and a cursor that reads the time, the frequency and the level
// under the pointer (a click pins it).
//
// Thread safety: GUI thread only, as the view and the analyser it reads.

#include "ui/view_widgets.h"
#include "views/spectrogram_view.h"

namespace scopelab {

class SpectrogramWidget : public ViewWidget {
    Q_OBJECT
public:
    SpectrogramWidget(SpectrogramView& view, QWidget* parent = nullptr);
    SpectrogramView& view() { return view_; }
    ViewSurface& surface() override { return view_; }
    // "12.3 s ago  1.00 kHz  -20.1 dBFS", or empty off the picture.
    std::string readingText(QPointF viewPoint) const;
    // Lower than the other views: with them, it fits a 720p screen.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpectrogramView& view_;
};

}  // namespace scopelab
