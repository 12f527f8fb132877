#pragma once
// The spectrogram in the window: the view (which reads the shared analyser),
// its widget, and its box with the floor, ceiling, axis, channel and hold
// beside the view; shown or hidden from the View menu.
//
// Thread safety: GUI thread only, as the view and the analyser it reads.

#include "ui/window_view.h"
#include "views/spectrogram_view.h"

class QGroupBox;

namespace scopelab {

class SpectrogramWidget;

class SpectrogramWindowView : public WindowView {
public:
    explicit SpectrogramWindowView(WindowViewContext& context);

    QWidget* buildBox() override;
    ViewWidget& widget() override;
    ViewSwitch viewSwitch() const override;
    void analyserChanged(AnalyserChange change) override;

private:
    WindowViewContext& context_;
    SpectrogramView& view_;
    SpectrogramWidget* widget_ = nullptr;
};

}  // namespace scopelab
