#pragma once
// Paints the response report (views/response_report.h) with QPainter into a
// PNG image or an SVG document, written through a temporary file and a rename.
//
// Thread safety: any one thread at a time that may use QPainter on images
// (the GUI thread, or the headless tool's main thread with a QGuiApplication
// for the fonts); never the audio thread.

#include <QImage>
#include <string>

#include "base/status.h"
#include "views/response_report.h"

namespace scopelab {

enum class ReportFormat { kPng, kSvg };

// SVG for a name ending in ".svg" (any case), PNG otherwise.
ReportFormat reportFormatFor(const std::string& path);

// The picture on a white image of its size.
QImage paintResponseReport(const ReportPicture& picture);

// A failure reads "cannot write PATH: reason"; the file is then as it was.
Status writeResponseReport(const std::string& path, const ReportPicture& picture, ReportFormat format);

}  // namespace scopelab
