/*
 * Adds an impulse response plot under a response report and composes the complete report of a
 * sweep measurement. The geometry comes ready from ImpulsePlot as fractions across and up its
 * area; the code here turns those into pixels and appends lines and texts to the picture. The
 * sweep report builds its title first, then lays out the response, and only then adds the panel,
 * which takes its horizontal placement and starting height from the picture as it stands.
 */
#include "views/impulse_panel.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace scopelab {
namespace {

constexpr Colour kMajorGrid{0.55f, 0.55f, 0.55f, 1.0f};
constexpr Colour kAxis{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

void addImpulsePanel(ReportPicture& picture, const ImpulsePlot& plot, const std::string& gateText) {
    // The old height has to be read before it is increased, as it marks where the panel begins.
    const double top = picture.height;
    picture.height += kImpulsePanelHeight;
    const Rect area{picture.plot.x, top + 30, picture.plot.width, kImpulsePanelHeight - 30 - 90};
    const double right = area.x + area.width, bottom = area.y + area.height;
    picture.lines.push_back(
        {{{area.x, area.y}, {right, area.y}, {right, bottom}, {area.x, bottom}, {area.x, area.y}}, kAxis, 1, false});
    // The frame is already in the picture, so an empty plot shows as a framed box with a message.
    // Nothing below runs on the default values of an empty plot.
    if (plot.empty) {
        picture.texts.push_back({area.x, area.y - 10, "impulse response", ReportAnchor::kLeft, 14, true});
        picture.texts.push_back({area.x + area.width / 2, area.y + area.height / 2, "no sweep measured",
                                 ReportAnchor::kCentre, 16, false});
        return;
    }
    auto x = [&](double ms) { return area.x + plot.across(ms) * area.width; };
    // Pixel rows count downwards while up() counts from the foot, hence the subtraction from
    // bottom.
    auto y = [&](double up) { return bottom - up * area.height; };

    for (double db : plot.levelMarks()) {
        picture.lines.push_back({{{area.x, y(plot.up(db))}, {right, y(plot.up(db))}}, kMajorGrid, 1, false});
        picture.texts.push_back({area.x - 8, y(plot.up(db)) + 5, fixedText(db + 0.0, 0), ReportAnchor::kRight, 14, false});
    }
    for (double t : plot.timeMarks()) {
        picture.lines.push_back({{{x(t), area.y}, {x(t), bottom}}, kMajorGrid, 1, false});
        picture.texts.push_back({x(t), bottom + 20, impulseTimeText(t), ReportAnchor::kCentre, 14, false});
    }
    // The gate's weight on its own scale at the right: 0 at the foot, 1 at the top.
    for (double w : {0.0, 0.5, 1.0})
        picture.texts.push_back({right + 8, y(w) + 5, fixedText(w, 1), ReportAnchor::kLeft, 14, false});

    ReportLine gate{{}, impulse_colours::kGate, 2, false};
    // Gate values are weights from 0 to 1 and go to y() directly, whereas levels in dB pass
    // through up() first. The clamp keeps rounding at the first and last point from crossing the
    // frame.
    for (const ImpulsePoint& p : plot.gate) gate.points.push_back({std::clamp(x(p.ms), area.x, right), y(p.value)});
    picture.lines.push_back(std::move(gate));
    // The floor is NaN when it was not measured; its line, its part of the heading and its legend
    // entry are then all left out.
    if (std::isfinite(plot.floorDb))
        picture.lines.push_back({{{area.x, y(plot.up(plot.floorDb))}, {right, y(plot.up(plot.floorDb))}},
                                 impulse_colours::kFloor, 1.5, true});
    ReportLine envelope{{}, impulse_colours::kEnvelope, 1.5, false};
    for (const ImpulsePoint& p : plot.envelope) envelope.points.push_back({x(p.ms), y(plot.up(p.value))});
    // Fewer than two points make no line, so none is added.
    if (envelope.points.size() > 1) picture.lines.push_back(std::move(envelope));
    // Shares the gate's colour and differs from it by being dashed and thinner; it has no legend
    // entry of its own.
    picture.lines.push_back({{{x(plot.peakMs), area.y}, {x(plot.peakMs), bottom}}, impulse_colours::kGate, 1, true});

    std::string heading = "impulse response, dB re its peak; peak at " + impulseTimeText(plot.peakMs) + " (" +
                          fixedText(plot.delaySamples, 3) + " samples)";
    if (std::isfinite(plot.floorDb)) heading += "; noise floor " + fixedText(plot.floorDb, 1) + " dB";
    picture.texts.push_back({area.x, area.y - 10, heading, ReportAnchor::kLeft, 14, true});

    const double legendY = bottom + 52;
    double lx = area.x;
    auto entry = [&](const Colour& colour, bool dashed, const std::string& text) {
        picture.lines.push_back({{{lx, legendY - 5}, {lx + 30, legendY - 5}}, colour, 2, dashed});
        picture.texts.push_back({lx + 38, legendY, text, ReportAnchor::kLeft, 13, false});
        // Moves on by the sample line, an estimated 7.8 pixels per character and a gap of 30. The
        // gate text is therefore what decides where the noise floor entry starts.
        lx += 38 + 0.6 * 13 * static_cast<double>(text.size()) + 30;
    };
    entry(impulse_colours::kEnvelope, false, "|h|, the largest of each column");
    // Falls back to a plain word so that the gate's colour is still explained when no text is
    // given.
    entry(impulse_colours::kGate, false, gateText.empty() ? std::string("gate") : gateText);
    if (std::isfinite(plot.floorDb)) entry(impulse_colours::kFloor, true, "noise floor");
}

ReportPicture layoutSweepReport(const ResponseShown& response, const SweepShown& sweep, double width, double height) {
    // Short enough for the width: the comments of the files say the rest.
    const SweepResult& r = sweep.result;
    std::string title = "Frequency response by an exponential sweep at " + std::to_string(sweep.plan.rate) +
                        " Hz; delay " + fixedText(r.delaySamples, 3) + " samples" +
                        (r.removedDelaySamples != 0 ? " (removed from the phase)" : "");
    if (std::isfinite(r.noiseFloorDb)) title += "; noise floor " + fixedText(r.noiseFloorDb, 1) + " dB";
    if (!sweep.calibration.empty()) title += "; " + sweep.calibration;
    // The reference is dereferenced here, so comparing() may be true only while there is one.
    if (response.comparing()) title += "; minus the reference " + response.reference->name();
    ReportPicture picture = layoutResponseReport(response, title, width, height);
    // The envelope is reduced to at most 1000 points whatever the width of the report, since the
    // column count is fixed here.
    addImpulsePanel(picture, impulsePlot(sweep.result, 1000), sweepGateText(sweep));
    return picture;
}

}  // namespace scopelab
