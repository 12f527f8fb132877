#pragma once
// The impulse response view: the newest sweep measurement's linear impulse
// response as its envelope in dB below the peak against time from the
// sweep's first sample, with the gate the frequency response was read
// through drawn over it (its weight from the foot to the top), the peak
// marked and the noise floor drawn as a dashed line (views/impulse_plot.h).
// Nothing feeds it from the cycle: the window hands it each measurement.
//
// Thread safety: GUI thread only (show(), drawRect() and the readings).

#include <optional>
#include <string>

#include "views/impulse_plot.h"
#include "views/view_surface.h"

namespace scopelab {

class ImpulseView : public ViewSurface {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 200;
    // The columns of the envelope: one a view unit.
    static constexpr int32_t kColumns = static_cast<int32_t>(kDefaultWidth);

    ImpulseView();

    // The measurement to draw, and its gate's words for the title line
    // ("gate 10 ms before and 100 ms after the peak"); asks for a redraw.
    void show(const SweepResult& result, std::string gateText);
    // Back to "no sweep measured yet".
    void clear();
    const ImpulsePlot& plot() const { return plot_; }

    void drawRect(Painter& painter) override;

    double width() const { return kDefaultWidth; }
    double height() const { return kDefaultHeight; }
    // What the cursor reads at x (view units): "12.34 ms  -45.6 dB re the
    // peak  (gate 1.00)", or empty off the envelope.
    std::string readingAt(double x) const;

private:
    // The plot's area inside the view for text lines `lineHeight` high:
    // room for the level marks at the left, the time marks at the foot and
    // the title at the top. The cursor reads the area drawn last.
    static Rect area(float lineHeight);
    Rect drawnArea_ = area(12.0f);
    ImpulsePlot plot_;
    std::string gateText_;
};

}  // namespace scopelab
