#pragma once
// The two views as widgets that take the room the window gives them: each
// paints its view's picture scaled to the widget (lines one pixel wide, text
// at screen resolution), then, when switched on, the readable layer and the
// cursors. Hovering shows a readout at the pointer; a click pins a cursor, a
// second pinned cursor shows the difference; a right click or Escape clears
// them. On a response, the -3 dB points can be marked relative to the first
// pinned cursor (or the highest point).
//
// Thread safety: GUI thread only; the views' data side runs on the audio thread
// (views/display.h, views/speana.h).

#include <QPointF>
#include <QWidget>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "export/response_export.h"
#include "measure/response_curve.h"
#include "ui/picture_cache.h"
#include "views/analyser_trace.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/speana.h"

namespace scopelab {

class QtPainter;

// What both view widgets share: the layer switches, the scaling, the cursors.
class ViewWidget : public QWidget {
    Q_OBJECT
public:
    ViewWidget(double viewWidth, double viewHeight, QWidget* parent);

    // The view this widget paints.
    virtual ViewSurface& surface() = 0;
    // Repaints the widget when its view asked for a redraw.
    void updateWhenRequested() {
        if (surface().takeRedrawRequest()) update();
    }

    void setLayerShown(bool on);
    bool layerShown() const { return layer_; }
    void setOneColour(bool on);
    bool oneColour() const { return oneColour_; }
    // Pinned cursors, in view coordinates.
    int pinnedCount() const { return pinnedCount_; }
    void clearCursors();
    // The readout of the pointer (or of the pinned cursors), as drawn last.
    const QString& readoutText() const { return readout_; }
    // Widget position to view coordinates (origin at the lower left).
    QPointF toView(QPointF widgetPoint) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Paints the view and its layer through `adapter`, scaled to the widget.
    void paintScaled(const std::function<void(QtPainter&)>& paint);
    // A vertical cursor line at view x, and a readout box near (x, y).
    void paintCursorLine(QtPainter& adapter, float x, const Colour& colour) const;

    double viewWidth_, viewHeight_;
    bool layer_ = true, oneColour_ = false;
    std::optional<QPointF> hover_;  // view coordinates
    QPointF pinned_[2];
    int pinnedCount_ = 0;
    QString readout_;
    PictureCache pictures_;  // the views' background and grid
    overlay::Options options() const { return overlay::Options{oneColour_}; }
};

class OscilloscopeWidget : public ViewWidget {
    Q_OBJECT
public:
    OscilloscopeWidget(Display& view, QWidget* parent = nullptr);
    Display& view() { return view_; }
    ViewSurface& surface() override { return view_; }
    // The rate and mode the layer and cursors read (the view knows neither).
    void setContext(std::function<overlay::ScopeContext()> context) { context_ = std::move(context); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Display& view_;
    std::function<overlay::ScopeContext()> context_;
};

class SpectrumWidget : public ViewWidget {
    Q_OBJECT
public:
    SpectrumWidget(Speana& view, QWidget* parent = nullptr);
    Speana& view() { return view_; }
    ViewSurface& surface() override { return view_; }
    // What afterDraw drew that the cursors' readouts keep clear of: the y of
    // the lowest row along the view's top (the readouts' column goes under
    // it; +infinity for none), and the box of a text written for the point
    // under the pointer (the pointer's readout goes above it; empty for none).
    struct Drawn {
        float lowestRow = std::numeric_limits<float>::infinity();
        Rect pointerText;
    };
    // Painted after the view's own picture, in the view's coordinates.
    std::function<Drawn(Painter&)> afterDraw;
    // The -3 dB marks on a response.
    void setHalfPowerShown(bool on);
    bool halfPowerShown() const { return halfPower_; }
    // True while the picture is a response.
    bool showsResponse() const { return showsResponse_; }
    // The precise detector's response (the controller's preciseResponse()),
    // asked for at each paint of a response: the layer draws and names it,
    // the cursors read it, and with the layer off its curves are still drawn.
    // Unset, or not available: the trace is read.
    void setPreciseSource(std::function<PreciseResponse()> source) { preciseSource_ = std::move(source); }
    // The difference drawn while comparing (the measurement minus the
    // reference), asked for at each paint of a response: when it has rows the
    // cursors read it instead of the measurement. Unset or empty: the
    // measurement is read.
    void setComparisonSource(std::function<ResponseCurve()> source) { comparisonSource_ = std::move(source); }

    // While the script measures by sweep: the sweep's response as the
    // outputs show it (with the reference and Compare) and the line along
    // the view's top, asked for at each paint; the view then draws it
    // (views/sweep_response_layer.h) and the cursors read it. Unset, or
    // nothing returned: the view's own picture.
    struct SweepPicture {
        ResponseShown shown;
        std::string title;
    };
    void setSweepSource(std::function<std::optional<SweepPicture>()> source) { sweepSource_ = std::move(source); }
    // True while the picture is a sweep's response.
    bool showsSweep() const { return showsSweep_; }

    // The analyser whose mode the view shows while it is on (and no
    // response is shown); null: none.
    void setAnalyser(LiveAnalyser* analyser) { analyser_ = analyser; }
    // True while the picture is the analyser's.
    bool showsAnalyser() const { return showsAnalyser_; }
    const AnalyserTrace& analyserTrace() const { return trace_; }

signals:
    void halfPowerToggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintAnalyser();
    void paintSweep(const SweepPicture& picture);

    LiveAnalyser* analyser_ = nullptr;
    AnalyserTrace trace_;
    bool showsAnalyser_ = false;
    Speana& view_;
    bool halfPower_ = false;
    bool showsResponse_ = false;
    std::function<PreciseResponse()> preciseSource_;
    std::function<ResponseCurve()> comparisonSource_;
    std::function<std::optional<SweepPicture>()> sweepSource_;
    bool showsSweep_ = false;
};

}  // namespace scopelab
