#pragma once
// The impulse response view as a widget: its picture scaled to the widget,
// and a cursor that reads the time, the level below the peak and the gate's
// weight under the pointer (a click pins it).
//
// Thread safety: GUI thread only, as the view it paints.

#include "ui/view_widgets.h"
#include "views/impulse_view.h"

namespace scopelab {

class ImpulseWidget : public ViewWidget {
    Q_OBJECT
public:
    ImpulseWidget(ImpulseView& view, QWidget* parent = nullptr);
    ImpulseView& view() { return view_; }
    ViewSurface& surface() override { return view_; }
    // Lower than the other views: with them, it fits a 720p screen.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImpulseView& view_;
};

}  // namespace scopelab
