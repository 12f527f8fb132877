#pragma once
// The impulse response panel of the response report image: below the
// response, the sweep's impulse response in dB below its peak against time
// from the sweep's first sample, with the gate the response was read through
// (its weight, on a scale of its own at the right), the peak and the noise
// floor (views/impulse_plot.h). Pixel coordinates as in
// views/response_report.h.
//
// Thread safety: plain values; built on the GUI thread (or the headless
// tool's main thread).

#include <string>

#include "export/sweep_export.h"
#include "views/impulse_plot.h"
#include "views/response_report.h"

namespace scopelab {

namespace impulse_colours {
inline constexpr Colour kEnvelope{0.10f, 0.32f, 0.80f, 1.0f};
inline constexpr Colour kGate{0.90f, 0.45f, 0.00f, 1.0f};
inline constexpr Colour kFloor{0.45f, 0.45f, 0.45f, 1.0f};
}  // namespace impulse_colours

// The panel's height in pixels.
constexpr double kImpulsePanelHeight = 330;

// Makes `picture` kImpulsePanelHeight taller and lays `plot` out in the new
// part; `gateText` names the gate in its heading.
void addImpulsePanel(ReportPicture& picture, const ImpulsePlot& plot, const std::string& gateText);

// The report of a sweep measurement: the response `response` shows (the
// sweep's points, with a reference or Compare when given) titled with the
// method, the delay and the noise floor, then the impulse panel of `sweep`.
ReportPicture layoutSweepReport(const ResponseShown& response, const SweepShown& sweep, double width = 1200,
                                double height = 720);

}  // namespace scopelab
