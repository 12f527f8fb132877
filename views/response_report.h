#pragma once
// The geometry of the response report image: a log frequency axis in hertz
// with 1-2-5 labels, magnitude in dB on the left, phase in degrees on the
// right, a grid, the curves, a legend and a title line. Pixel coordinates of
// the image: origin at the top-left corner, y growing downwards. The window
// and the headless tool paint it with the toolkit (PNG or SVG).
//
// Thread safety: plain values; built on the GUI thread (or the headless tool's
// main thread).

#include <string>
#include <vector>

#include "export/response_export.h"
#include "views/path.h"

namespace scopelab {

struct ReportPoint {
    double x = 0, y = 0;
};

struct ReportLine {
    std::vector<ReportPoint> points;
    Colour colour{};
    double width = 1;
    bool dashed = false;
};

enum class ReportAnchor { kLeft, kCentre, kRight };

struct ReportText {
    double x = 0, y = 0;  // the baseline's point given by the anchor
    std::string text;
    ReportAnchor anchor = ReportAnchor::kLeft;
    double size = 14;  // pixels
    bool bold = false;
};

struct ReportBox {
    Rect rect;  // y downwards
    Colour fill{};
};

struct ReportPicture {
    double width = 0, height = 0;
    Rect plot;  // the area inside the axes
    std::vector<ReportBox> boxes;  // painted first
    std::vector<ReportLine> lines;  // grid, then curves, then legend swatches
    std::vector<ReportText> texts;
};

// The colours of the curves.
namespace report_colours {
inline constexpr Colour kMagnitude{0.10f, 0.32f, 0.80f, 1.0f};
inline constexpr Colour kPhase{0.90f, 0.45f, 0.00f, 1.0f};
inline constexpr Colour kReferenceMagnitude{0.05f, 0.60f, 0.25f, 1.0f};
inline constexpr Colour kReferencePhase{0.70f, 0.15f, 0.65f, 1.0f};
inline constexpr Colour kLimit{0.80f, 0.05f, 0.10f, 1.0f};  // the limits, and the crosses on failing points
}  // namespace report_colours

// The 1-2-5 values from `low` to `high` (both above 0): 10, 20, 50, 100, ...
std::vector<double> oneTwoFiveValues(double low, double high);
// "20", "500", "1k", "2.5k", "20k".
std::string hertzLabel(double hz);

// Lays out the report of what `shown` shows: the measurement and the
// reference, or, while comparing, the difference. An empty set draws the
// axes and says that no points were measured.
ReportPicture layoutResponseReport(const ResponseShown& shown, const std::string& title, double width = 1200,
                                   double height = 720);

}  // namespace scopelab
