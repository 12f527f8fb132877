/*
 * Draws the scope and spectrum views into PNG files without a window and writes their state as
 * JSON. An ImageSupport has to exist before text is drawn or measured, because it creates the
 * QGuiApplication that Qt's fonts need. Both kinds of view pass through the same templates, where
 * the drawLayer overloads choose the overlay. The JSON gets its overlay from the same drawLayer
 * calls as the pictures, run on a scratch image. Finished images are encoded in memory and handed
 * to writeOutputFile.
 */
#include "tools/view_output.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/output_file.h"
#include "tools/json_values.h"
#include "ui/qt_painter.h"

namespace scopelab::render {
namespace {

// A number that is not finite is written as null.
Json number(double v) { return std::isfinite(v) ? jsonNumber(v) : Json(nullptr); }

// Control characters are left out.
std::string text(const std::string& s) {
    // The cast to unsigned matters: where char is signed, the bytes of a UTF-8 character are
    // negative, would compare below 0x20 and be lost. Tabs and line breaks are dropped too.
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    return out;
}

// The path's lines, each a list of [x, y] points.
Json traceJson(const Path& path) {
    Json lines = Json::array();
    for (const PathElement& e : path.elements()) {
        // A Close adds no point, so the line back to the start is not in the list.
        if (e.op == PathOp::Close) continue;
        // A path that does not begin with a Move still gets a first list, so back() below has one
        // to add to. Move (0,0), a line to (1,2), then Move (5,5) gives [[[0,0],[1,2]],[[5,5]]].
        if (e.op == PathOp::Move || lines.empty()) lines.push_back(Json::array());
        lines.back().push_back({number(e.x), number(e.y)});
    }
    return lines;
}

// Qt's debug, info and warning messages are dropped, which keeps them out of the tool's error
// output.
void onlySeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "scopelab-render: %s\n", qPrintable(message));
}

// One overload for each view type lets writePng and overlayJson stay templates; `layer.scope` is
// used for this view alone.
overlay::Summary drawLayer(Painter& painter, Display& view, const LayerRequest& layer) {
    return overlay::drawScope(painter, view, layer.scope, layer.options);
}
overlay::Summary drawLayer(Painter& painter, Speana& view, const LayerRequest& layer) {
    return overlay::drawSpectrum(painter, view, layer.options);
}

// The font the window's views use for their text.
void useViewFont(QPainter& painter) {
    // Scales whatever size the painter has, so it must be called once for each painter: 10 points
    // become 9, and a second call would give 8.1.
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
}

Status writeImage(const std::string& path, const QImage& image) {
    // Encoded in memory, then written whole: Qt's own file writing does not
    // report a short write of a small image.
    QByteArray bytes;
    // The buffer writes into `bytes` and does not own it, so `bytes` is declared first and
    // outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return Status::failure(path + ": cannot write: the image could not be encoded");
    }
    // The length is passed along because PNG data contains zero bytes.
    return writeOutputFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Drawn at two pixels to a unit: a view of 500 by 300 gives an image of 1000 by 600, while the
// painter and the adapter's height stay in the view's units.
template <class View>
Status writePng(const std::string& path, View& view, int width, int height, const LayerRequest& layer) {
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded; painting has to be
        // finished by then.
        QPainter painter(&image);
        QtPainter adapter(painter, height);
        view.drawRect(adapter);
        if (layer.on) {
            // Set after the view has drawn itself, so it affects the layer's text and not the
            // view's.
            useViewFont(painter);
            drawLayer(adapter, view, layer);
        }
    }
    return writeImage(path, image);
}

}  // namespace

// QGuiApplication keeps a reference to argc and uses argv for its whole life, so both live beside
// it. `app` is the last member and is therefore destroyed first. The name fills its 16 bytes
// exactly, 15 characters and the closing zero.
struct ImageSupport::Impl {
    int argc = 1;
    char name[16] = "scopelab-render";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
};

// The message handler is installed first so that it also filters what Qt says while the
// application starts.
ImageSupport::ImageSupport() : impl_(std::make_unique<Impl>()) {
    qInstallMessageHandler(onlySeriousMessages);
    // The platform is chosen when the application is constructed, so this must come before it. A
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    impl_->app = std::make_unique<QGuiApplication>(impl_->argc, impl_->argv);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ImageSupport::~ImageSupport() = default;

// What the layer shows over a view, measured with the window's font on a
// scratch image; the view's own picture is not redrawn.
template <class View>
Json overlayJson(View& view, int width, int height, const LayerRequest& layer) {
    // Left unfilled, since its pixels are not read; it only gives the painter something to measure
    // text on.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    useViewFont(painter);
    QtPainter adapter(painter, height);
    const overlay::Summary summary = drawLayer(adapter, view, layer);
    Json labels = Json::array();
    for (const overlay::Label& l : summary.labels)
        labels.push_back({{"text", text(l.text)}, {"x", number(l.x)}, {"y", number(l.y)}});
    Json j;
    j["labels"] = std::move(labels);
    // "measurements", "peak" and "points" appear only when the summary has them, so a reader must
    // treat them as optional.
    if (!summary.measurements.empty()) {
        Json measurements = Json::array();
        for (const overlay::TraceMeasurement& m : summary.measurements) {
            measurements.push_back({{"trace", m.trace},
                                    {"samples", number(m.measures.samples)},
                                    {"vpp", number(m.measures.vpp)},
                                    {"rms", number(m.measures.rms)},
                                    {"mean", number(m.measures.mean)},
                                    {"hz", m.hz > 0 ? number(m.hz) : Json(nullptr)}});
        }
        j["measurements"] = std::move(measurements);
    }
    if (summary.peakFound)
        j["peak"] = {{"hz", number(summary.peakHz)}, {"db", number(summary.peakDb)}, {"dbfs", number(summary.peakDbfs)},
                     {"clipped", summary.peakClipped}};
    if (summary.response) {
        Json points = Json::array();
        for (const overlay::ResponsePoint& p : summary.points) {
            Json point = {
                {"index", number(p.index)}, {"hz", number(p.hz)}, {"db", number(p.db)}, {"deg", number(p.deg)}};
            if (p.hasUncertainty) {
                point["uncertainty_db"] = number(p.uncertaintyDb);
                point["uncertainty_degrees"] = number(p.uncertaintyDegrees);
            }
            if (!p.flagged.empty()) point["flagged"] = text(p.flagged);
            if (p.dropouts > 0) point["dropouts"] = number(p.dropouts);
            if (p.beyondCalibrationFile) point["beyond_calibration_file"] = true;
            points.push_back(std::move(point));
        }
        j["points"] = std::move(points);
        // Where the points come from, when the run handed the precise response over.
        if (!summary.detector.empty()) {
            j["detector"] = summary.detector;
            j["calibration"] = summary.calibration.empty() ? Json(nullptr) : Json(text(summary.calibration));
            if (!summary.calibrationFile.empty()) j["calibration_file"] = text(summary.calibrationFile);
            // A negative delay stands for none and becomes null, while 0 is a real value. The
            // known latency follows the same rule, but only for the "precise" detector.
            j["loop_delay"] = summary.loopDelay >= 0 ? number(summary.loopDelay) : Json(nullptr);
            j["known_latency"] = summary.detector == "precise" && summary.knownLatency >= 0
                                     ? number(static_cast<double>(summary.knownLatency))
                                     : Json(nullptr);
            // Only after dropouts: the sweep the points come from.
            if (summary.sweep > 0) j["sweep"] = number(summary.sweep);
        }
    }
    return j;
}

// Views are written under "oscillo" and "speana", each with an "overlay" only when the layer is
// on.
std::string viewsJson(Display& o, Speana& s, const LayerRequest& layer, const std::function<void(Json&)>& addMembers) {
    Json scope;
    scope["width"] = number(o.width);
    scope["height"] = number(o.height);
    scope["ignore"] = number(o.ignore.load());
    scope["buton"] = number(o.buton.load());
    scope["buttrig"] = number(o.buttrig.load());
    scope["ch1_scale"] = number(o.ch1_scale.load());
    scope["ch2_scale"] = number(o.ch2_scale.load());
    scope["tscale"] = number(o.tscale.load());
    scope["ch1offset"] = text(o.ch1offset->stringValue());
    scope["ch2offset"] = text(o.ch2offset->stringValue());
    scope["trigvolt"] = text(o.trigvolt->stringValue());
    scope["trace"] = traceJson(o.path.acquire());
    o.acquireMeasures();
    if (layer.on) scope["overlay"] = overlayJson(o, static_cast<int>(o.width), static_cast<int>(o.height), layer);
    Json spectrum;
    spectrum["width"] = number(s.width.load());
    spectrum["height"] = number(s.height.load());
    spectrum["ignore"] = number(s.ignore.load());
    spectrum["but_on"] = number(s.but_on.load());
    spectrum["reflevel"] = number(s.reflevel.load());
    spectrum["dbscale"] = number(s.dbscale.load());
    spectrum["startf"] = text(s.startf->stringValue());
    spectrum["stopf"] = text(s.stopf->stringValue());
    spectrum["trace"] = traceJson(s.path.acquire());
    if (layer.on)
        spectrum["overlay"] =
            overlayJson(s, static_cast<int>(s.width.load()), static_cast<int>(s.height.load()), layer);
    Json j;
    j["oscillo"] = std::move(scope);
    j["speana"] = std::move(spectrum);
    // Called once both views are in place, so the caller's members join a complete document; an
    // empty function is allowed.
    if (addMembers) addMembers(j);
    return writtenJson(j, {"trace"});
}

Status writeScopePng(const std::string& path, Display& view, const LayerRequest& layer) {
    return writePng(path, view, static_cast<int>(view.width), static_cast<int>(view.height), layer);
}

Status writeSpectrumPng(const std::string& path, Speana& view, const LayerRequest& layer) {
    return writePng(path, view, static_cast<int>(view.width.load()), static_cast<int>(view.height.load()), layer);
}

// Like writePng, but the view font is set before `paint` runs, so it applies to all the text drawn
// there. `paint` works in units of `width` by `height`, not in pixels.
Status writePaintedPng(const std::string& path, int width, int height, const std::function<void(Painter&)>& paint) {
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        useViewFont(painter);
        QtPainter adapter(painter, height);
        paint(adapter);
    }
    return writeImage(path, image);
}

}  // namespace scopelab::render
