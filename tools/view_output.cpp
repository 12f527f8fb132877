#include "tools/view_output.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <memory>

#include "export/output_file.h"
#include "ui/qt_painter.h"

namespace scopelab::render {
namespace {

std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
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

template <class View>
bool writePng(const std::string& path, View& view, int width, int height, std::string& error) {
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QtPainter adapter(painter, height);
        view.drawRect(adapter);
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

std::string viewsJson(Display& o, Speana& s) {
    std::string j = "{\n  \"oscillo\": {";
    j += "\"width\": " + number(o.width) + ", \"height\": " + number(o.height);
    j += ", \"ignore\": " + number(o.ignore.load()) + ", \"buton\": " + number(o.buton.load());
    j += ", \"buttrig\": " + number(o.buttrig.load());
    j += ", \"ch1_scale\": " + number(o.ch1_scale.load()) + ", \"ch2_scale\": " + number(o.ch2_scale.load());
    j += ", \"tscale\": " + number(o.tscale.load());
    j += ", \"ch1offset\": " + quoted(o.ch1offset->stringValue());
    j += ", \"ch2offset\": " + quoted(o.ch2offset->stringValue());
    j += ", \"trigvolt\": " + quoted(o.trigvolt->stringValue());
    j += ", \"trace\": " + traceJson(o.path.acquire()) + "},\n  \"speana\": {";
    j += "\"width\": " + number(s.width.load()) + ", \"height\": " + number(s.height.load());
    j += ", \"ignore\": " + number(s.ignore.load()) + ", \"but_on\": " + number(s.but_on.load());
    j += ", \"reflevel\": " + number(s.reflevel.load()) + ", \"dbscale\": " + number(s.dbscale.load());
    j += ", \"startf\": " + quoted(s.startf->stringValue()) + ", \"stopf\": " + quoted(s.stopf->stringValue());
    j += ", \"trace\": " + traceJson(s.path.acquire()) + "}\n}\n";
    return j;
}

bool writeScopePng(const std::string& path, Display& view, std::string& error) {
    return writePng(path, view, static_cast<int>(view.width), static_cast<int>(view.height), error);
}

bool writeSpectrumPng(const std::string& path, Speana& view, std::string& error) {
    return writePng(path, view, static_cast<int>(view.width.load()), static_cast<int>(view.height.load()), error);
}

}  // namespace scopelab::render
