#pragma once
// The distortion panel of the response report image: below the response,
// THD and the harmonics H2 to H9 in dB relative to the fundamental at each
// point against the same log frequency axis, a legend, and the points with
// no distortion figure named. Pixel coordinates as in views/response_report.h.
//
// Thread safety: plain values; built on the GUI thread (or the headless
// tool's main thread).

#include <string>
#include <vector>

#include "measure/precise_distortion.h"
#include "views/response_report.h"

namespace scopelab {

namespace distortion_colours {
inline constexpr Colour kThd{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Colour kHarmonics[PreciseDistortion::kHighest - 1] = {
    {0.80f, 0.10f, 0.10f, 1.0f}, {0.10f, 0.55f, 0.20f, 1.0f}, {0.45f, 0.20f, 0.75f, 1.0f}, {0.85f, 0.55f, 0.0f, 1.0f},
    {0.10f, 0.35f, 0.85f, 1.0f}, {0.55f, 0.35f, 0.15f, 1.0f}, {0.0f, 0.60f, 0.60f, 1.0f},  {0.85f, 0.20f, 0.60f, 1.0f}};
}  // namespace distortion_colours

// The panel's height in pixels.
constexpr double kDistortionPanelHeight = 330;

// Makes `picture` kDistortionPanelHeight taller and lays the panel of `table`
// out in the new part, over the frequency range fLow .. fHigh (those of the
// response above it); a `channel` named heads it ("distortion of channel right").
void addDistortionPanel(ReportPicture& picture, const DistortionTable& table, double fLow, double fHigh,
                        const std::string& channel = {});

// The report with the panel: layoutResponseReport, then the panel over the
// response plot's frequency range.
ReportPicture layoutResponseReportWithDistortion(const ResponseShown& shown, const DistortionTable& table,
                                                 const std::string& title, double width = 1200,
                                                 double height = 720);

// One channel's distortion, named, for a report of several.
struct ChannelDistortion {
    std::string name;  // "left", "right", ...
    const DistortionTable* table = nullptr;
};

// The report with a panel a channel, one below the other in their order.
ReportPicture layoutResponseReportWithDistortion(const ResponseShown& shown,
                                                 const std::vector<ChannelDistortion>& channels,
                                                 const std::string& title, double width = 1200,
                                                 double height = 720);

}  // namespace scopelab
