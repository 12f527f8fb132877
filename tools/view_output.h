#pragma once
// What scopelab-render writes about the two views: their state and traces as
// JSON, and each view painted as a PNG image.

#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "tools/json_values.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/painter.h"
#include "views/speana.h"

namespace scopelab::render {

// Carries out a redraw and paints nothing; the headless runs use it so that
// every redraw a view requests happens before the next block.
class NullPainter : public Painter {
public:
    void fill(const Path&, const Colour&) override {}
    void stroke(const Path&, const Colour&, const DashPattern*) override {}
    void text(float, float, std::string_view) override {}
};

// While one exists, views can be painted into images (QPainter needs a GUI
// application for its fonts; none is shown, and Qt's notes are kept quiet).
class ImageSupport {
public:
    ImageSupport();
    ~ImageSupport();
    ImageSupport(const ImageSupport&) = delete;
    ImageSupport& operator=(const ImageSupport&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The readable layer, when asked for (--overlay), and what it needs to know.
struct LayerRequest {
    bool on = false;
    overlay::ScopeContext scope;
    overlay::Options options;  // options.precise: the controller's preciseResponse(), kept alive by the caller
};

// The views' fields, readouts and traces (the trace last painted) as JSON.
// Numbers use a point as decimal separator whatever the locale. With the
// layer on, each view gains an "overlay" object (needs ImageSupport, whose
// fonts measure the labels): its labels, the spectrum's peak, the response's
// points ("flagged" on those the precise detector has no precise numbers
// of); with a precise response in layer.options (null: none handed over,
// and none of these) also "detector" ("precise" or "readouts"),
// "calibration" (its calibration text, for "precise"), "loop_delay"
// (samples) and "known_latency" (the path latency the program knows, in
// frames), each null when unknown or for "readouts".
// `addMembers`, when set, adds members after the two views' (the analyser's).
std::string viewsJson(Display& oscillo, Speana& speana, const LayerRequest& layer = {},
                      const std::function<void(Json&)>& addMembers = {});

// Paints a view as it would appear in the window (at twice its size in
// pixels, as on a high-density screen), with the readable layer when asked
// for, and writes a PNG; needs ImageSupport. Fails with a one-line reason
// when the file cannot be written.
Status writeScopePng(const std::string& path, Display& view, const LayerRequest& layer = {});
Status writeSpectrumPng(const std::string& path, Speana& view, const LayerRequest& layer = {});
// What `paint` draws on a width x height view, at twice that in pixels, as a PNG.
Status writePaintedPng(const std::string& path, int width, int height, const std::function<void(Painter&)>& paint);

}  // namespace scopelab::render
