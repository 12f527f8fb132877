#include "tools/view_output.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cmath>
#include <fstream>
#include <memory>

#include "base/number_text.h"
#include "base/output_file.h"
#include "ui/qt_painter.h"

namespace scopelab::render {
namespace {

std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    return shortestText(v);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

std::string traceJson(const Path& path) {
    std::string out = "[";
    bool firstLine = true, open = false;
    for (const PathElement& e : path.elements()) {
        if (e.op == PathOp::Close) continue;
        if (e.op == PathOp::Move) {
            if (open) out += "]";
            out += firstLine ? "[" : ",[";
            firstLine = false;
            open = true;
        } else {
            out += ",";
        }
        out += "[" + number(e.x) + "," + number(e.y) + "]";
    }
    if (open) out += "]";
    return out + "]";
}

void onlySeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "scopelab-render: %s\n", qPrintable(message));
}

overlay::Summary drawLayer(Painter& painter, Display& view, const LayerRequest& layer) {
    return overlay::drawScope(painter, view, layer.scope, layer.options);
}
overlay::Summary drawLayer(Painter& painter, Speana& view, const LayerRequest& layer) {
    return overlay::drawSpectrum(painter, view, layer.options);
}

// The font the window's views use for their text.
void useViewFont(QPainter& painter) {
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
}

template <class View>
bool writePng(const std::string& path, View& view, int width, int height, std::string& error,
              const LayerRequest& layer) {
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QtPainter adapter(painter, height);
        view.drawRect(adapter);
        if (layer.on) {
            useViewFont(painter);
            drawLayer(adapter, view, layer);
        }
    }
    // Encoded in memory, then written whole: Qt's own file writing does not
    // report a short write of a small image.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = path + ": cannot write: the image could not be encoded";
        return false;
    }
    return writeOutputFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

}  // namespace

struct ImageSupport::Impl {
    int argc = 1;
    char name[16] = "scopelab-render";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
};

ImageSupport::ImageSupport() : impl_(std::make_unique<Impl>()) {
    qInstallMessageHandler(onlySeriousMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    impl_->app = std::make_unique<QGuiApplication>(impl_->argc, impl_->argv);
}

ImageSupport::~ImageSupport() = default;

// What the layer shows over a view, measured with the window's font on a
// scratch image; the view's own picture is not redrawn.
template <class View>
std::string overlayJson(View& view, int width, int height, const LayerRequest& layer) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    useViewFont(painter);
    QtPainter adapter(painter, height);
    const overlay::Summary summary = drawLayer(adapter, view, layer);
    std::string j = ", \"overlay\": {\"labels\": [";
    for (std::size_t i = 0; i < summary.labels.size(); ++i) {
        const overlay::Label& l = summary.labels[i];
        j += (i ? ", " : "") + std::string("{\"text\": ") + quoted(l.text) + ", \"x\": " + number(l.x) +
             ", \"y\": " + number(l.y) + "}";
    }
    j += "]";
    if (summary.peakFound) {
        j += ", \"peak\": {\"hz\": " + number(summary.peakHz) + ", \"db\": " + number(summary.peakDb) +
             ", \"clipped\": " + (summary.peakClipped ? "true" : "false") + "}";
    }
    if (summary.response) {
        j += ", \"points\": [";
        for (std::size_t i = 0; i < summary.points.size(); ++i) {
            const overlay::ResponsePoint& p = summary.points[i];
            j += (i ? ", " : "") + std::string("{\"index\": ") + number(p.index) + ", \"hz\": " + number(p.hz) +
                 ", \"db\": " + number(p.db) + ", \"deg\": " + number(p.deg) + "}";
        }
        j += "]";
    }
    return j + "}";
}

std::string viewsJson(Display& o, Speana& s, const LayerRequest& layer) {
    std::string j = "{\n  \"oscillo\": {";
    j += "\"width\": " + number(o.width) + ", \"height\": " + number(o.height);
    j += ", \"ignore\": " + number(o.ignore.load()) + ", \"buton\": " + number(o.buton.load());
    j += ", \"buttrig\": " + number(o.buttrig.load());
    j += ", \"ch1_scale\": " + number(o.ch1_scale.load()) + ", \"ch2_scale\": " + number(o.ch2_scale.load());
    j += ", \"tscale\": " + number(o.tscale.load());
    j += ", \"ch1offset\": " + quoted(o.ch1offset->stringValue());
    j += ", \"ch2offset\": " + quoted(o.ch2offset->stringValue());
    j += ", \"trigvolt\": " + quoted(o.trigvolt->stringValue());
    j += ", \"trace\": " + traceJson(o.path.acquire());
    if (layer.on) j += overlayJson(o, static_cast<int>(o.width), static_cast<int>(o.height), layer);
    j += "},\n  \"speana\": {";
    j += "\"width\": " + number(s.width.load()) + ", \"height\": " + number(s.height.load());
    j += ", \"ignore\": " + number(s.ignore.load()) + ", \"but_on\": " + number(s.but_on.load());
    j += ", \"reflevel\": " + number(s.reflevel.load()) + ", \"dbscale\": " + number(s.dbscale.load());
    j += ", \"startf\": " + quoted(s.startf->stringValue()) + ", \"stopf\": " + quoted(s.stopf->stringValue());
    j += ", \"trace\": " + traceJson(s.path.acquire());
    if (layer.on) j += overlayJson(s, static_cast<int>(s.width.load()), static_cast<int>(s.height.load()), layer);
    j += "}\n}\n";
    return j;
}

bool writeScopePng(const std::string& path, Display& view, std::string& error, const LayerRequest& layer) {
    return writePng(path, view, static_cast<int>(view.width), static_cast<int>(view.height), error, layer);
}

bool writeSpectrumPng(const std::string& path, Speana& view, std::string& error, const LayerRequest& layer) {
    return writePng(path, view, static_cast<int>(view.width.load()), static_cast<int>(view.height.load()), error,
                    layer);
}

}  // namespace scopelab::render
