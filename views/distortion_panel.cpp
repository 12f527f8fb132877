/*
 * Extends a response report picture downwards with plots of harmonic distortion against frequency.
 * The layout functions build the response report first, work out the frequency range its axis
 * covers, and hand that range to the panel code so that both plots share one horizontal scale. A
 * panel is made by appending lines and texts to the picture in pixel coordinates. The picture's
 * height serves as the running cursor that stacks one panel under another, so the response has to
 * be laid out before a panel is added.
 */
#include "views/distortion_panel.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace scopelab {
namespace {

constexpr Colour kMajorGrid{0.55f, 0.55f, 0.55f, 1.0f};
constexpr Colour kMinorGrid{0.85f, 0.85f, 0.85f, 1.0f};
constexpr Colour kAxis{0.0f, 0.0f, 0.0f, 1.0f};
constexpr int kDivisions = 8;
constexpr double kDbStep = 20;  // dB a division

// The 1-2-5 value at or below f, and at or above it.
double floor125(double f) {
    // f must be positive for the logarithm. For 30 the decade d is 10, and as 30 is at least 2 * d
    // but less than 5 * d the result is 20.
    const double d = std::pow(10.0, std::floor(std::log10(f)));
    return f >= 5 * d ? 5 * d : f >= 2 * d ? 2 * d : d;
}
double ceil125(double f) {
    const double d = std::pow(10.0, std::floor(std::log10(f)));
    // 7000 has d = 1000, passes 5 * d and goes up to 10000. The slack on the first test keeps a
    // decade value that rounding left a hair too high from jumping to twice itself.
    return f <= d * (1 + 1e-9) ? d : f <= 2 * d ? 2 * d : f <= 5 * d ? 5 * d : 10 * d;
}

}  // namespace

void addDistortionPanel(ReportPicture& picture, const DistortionTable& table, double fLow, double fHigh,
                        const std::string& channel) {
    // The tests are negated comparisons so that a NaN limit fails them too. Both limits are
    // replaced together, because the logarithms and the division in x() need a positive, finite
    // range that is not empty.
    if (!(fLow > 0) || !(fHigh > fLow) || !std::isfinite(fHigh)) fLow = 10, fHigh = 20000;
    // Taken before the height grows: the old bottom edge of the picture is the top of the new
    // panel.
    const double top = picture.height;
    picture.height += kDistortionPanelHeight;
    // Thirty pixels above hold the heading and ninety below hold the frequency labels, the legend
    // and the note, which leaves 330 - 120 = 210 for the curves. Left edge and width are the
    // response plot's, so equal frequencies line up vertically.
    const Rect plot{picture.plot.x, top + 30, picture.plot.width, kDistortionPanelHeight - 30 - 90};
    const double logLow = std::log10(fLow), logHigh = std::log10(fHigh);
    // Over 10 to 20000 Hz, 1000 Hz lies at (3 - 1) / (4.301 - 1), about 0.61 of the width.
    auto x = [&](double hz) { return plot.x + (std::log10(hz) - logLow) / (logHigh - logLow) * plot.width; };

    // The scale: eight divisions of 20 dB under the highest curve.
    double highest = -1e300;
    for (const DistortionRow& r : table.rows) {
        bool any = false;
        for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
            if (!r.measured(k)) continue;
            highest = std::max(highest, r.harmonicDb[k - 2]);
            any = true;
        }
        // thd is a ratio, so 0.01 counts as -40 dB. Zero has no logarithm and stays out of the
        // search.
        if (any && r.thd > 0) highest = std::max(highest, 20 * std::log10(r.thd));
    }
    // A highest value of -47 dB gives ceil(-2.35) * 20 = -40 at the top and -200 at the foot. If
    // nothing was measured the sentinel is still there and the scale starts at -20.
    const double dbHigh = highest > -1e300 ? std::clamp(std::ceil(highest / kDbStep) * kDbStep, -140.0, 0.0) : -20;
    const double dbLow = dbHigh - kDivisions * kDbStep;
    // Values outside the scale are held at its top or foot, so a curve can't leave the frame.
    auto y = [&](double db) { return plot.y + (dbHigh - std::clamp(db, dbLow, dbHigh)) / (dbHigh - dbLow) * plot.height; };

    // Starts at the power of ten at or below fLow, so a range from 20 Hz begins with the decade of
    // 10 and skips its first line below. The slack on the end allows for rounding in the repeated
    // multiplication.
    for (double decade = std::pow(10.0, std::floor(logLow)); decade < fHigh * 1.0001; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double f = m * decade;
            // The tolerance keeps the grid lines that fall exactly on the two limits.
            if (f < fLow * (1 - 1e-9) || f > fHigh * (1 + 1e-9)) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            picture.lines.push_back(
                {{{x(f), plot.y}, {x(f), plot.y + plot.height}}, major ? kMajorGrid : kMinorGrid, 1, false});
            if (major)
                picture.texts.push_back(
                    {x(f), plot.y + plot.height + 20, hertzLabel(f), ReportAnchor::kCentre, 14, false});
        }
    }
    for (int i = 0; i <= kDivisions; ++i) {
        const double yi = plot.y + plot.height * i / kDivisions;
        picture.lines.push_back({{{plot.x, yi}, {plot.x + plot.width, yi}}, kMajorGrid, 1, false});
        // Adding 0.0 turns a negative zero into plain zero: a highest value of -5 dB rounds up to
        // -0.0, which would otherwise reach the label with its sign.
        picture.texts.push_back(
            {plot.x - 8, yi + 5, fixedText(dbHigh - kDbStep * i + 0.0, 0), ReportAnchor::kRight, 14, false});
    }
    const double right = plot.x + plot.width, bottom = plot.y + plot.height;
    picture.lines.push_back(
        {{{plot.x, plot.y}, {right, plot.y}, {right, bottom}, {plot.x, bottom}, {plot.x, plot.y}}, kAxis, 1, false});
    const std::string heading = channel.empty() ? "distortion" : "distortion of channel " + channel;
    picture.texts.push_back(
        {plot.x, plot.y - 10, heading + ", dB re the fundamental (not calibrated)", ReportAnchor::kLeft, 14, true});

    // The curves, broken where a harmonic is not measured.
    auto curve = [&](auto value, const Colour& colour, double width) {
        ReportLine line{{}, colour, width, false};
        // Stores a copy of the run and empties the points, so colour and width carry over to the
        // next run. A lone point between two gaps would make no line, so it becomes a dash four
        // pixels wide.
        auto flush = [&] {
            if (line.points.size() > 1) picture.lines.push_back(line);
            if (line.points.size() == 1) {
                const ReportPoint p = line.points.front();
                picture.lines.push_back({{{p.x - 2, p.y}, {p.x + 2, p.y}}, colour, width, false});
            }
            line.points.clear();
        };
        for (const DistortionRow& r : table.rows) {
            double db = 0;
            if (!value(r, db) || r.hz < fLow || r.hz > fHigh) {
                flush();
                continue;
            }
            line.points.push_back({x(r.hz), y(db)});
        }
        // Ends the run that reaches the last row, which no gap has closed.
        flush();
    };
    // THD under the harmonics it sums.
    curve(
        [](const DistortionRow& r, double& db) {
            // THD has a point only where the second harmonic is measured. A zero ratio is drawn at
            // the floor constant instead of going through the logarithm.
            if (!r.measured(2)) return false;
            db = r.thd > 0 ? 20 * std::log10(r.thd) : kDistortionFloorDb;
            return true;
        },
        distortion_colours::kThd, 2.5);
    for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
        curve(
            [k](const DistortionRow& r, double& db) {
                if (!r.measured(k)) return false;
                // Harmonic k is stored at index k - 2, as there is no entry for the fundamental;
                // the colours are indexed alike.
                db = r.harmonicDb[k - 2];
                return true;
            },
            distortion_colours::kHarmonics[k - 2], 1.5);
    }
    if (table.rows.empty()) {
        picture.texts.push_back({plot.x + plot.width / 2, plot.y + plot.height / 2, "no distortion figures",
                                 ReportAnchor::kCentre, 16, false});
    }

    // The legend and the points left out.
    const double legendY = bottom + 52;
    double lx = plot.x;
    auto entry = [&](const Colour& colour, double width, const std::string& text) {
        picture.lines.push_back({{{lx, legendY - 5}, {lx + 30, legendY - 5}}, colour, width, false});
        picture.texts.push_back({lx + 38, legendY, text, ReportAnchor::kLeft, 13, false});
        // The text width is estimated at 0.6 of the 13 pixel size per character: "THD" moves the
        // next entry on by 38 + 23.4 + 30 = 91.4 pixels.
        lx += 38 + 0.6 * 13 * static_cast<double>(text.size()) + 30;
    };
    entry(distortion_colours::kThd, 2.5, "THD");
    for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
        entry(distortion_colours::kHarmonics[k - 2], 1.5, "H" + std::to_string(k));
    }
    // Counts every row of the table, including those outside the plotted range.
    std::string note = std::to_string(table.rows.size()) + " points; harmonics at or above half the rate left out";
    if (const std::string flagged = table.flaggedText(); !flagged.empty()) note += "; " + flagged;
    if (const std::string file = table.calibrationFile.shortText(); !file.empty()) note += "; " + file;
    picture.texts.push_back({plot.x, legendY + 24, note, ReportAnchor::kLeft, 12, false});
}

namespace {

// The response plot's frequency range, as it lays it out: its curve's range
// widened to 1-2-5 values and at least a decade.
std::pair<double, double> responseRange(const ResponseShown& shown) {
    // When comparing, the difference is the only curve that sets the range.
    const ResponseCurve& main = shown.comparing() ? shown.difference : shown.measured;
    double fLow = 1e300, fHigh = 0;
    for (const ResponseRow& r : main) fLow = std::min(fLow, r.hz), fHigh = std::max(fHigh, r.hz);
    if (!shown.comparing() && shown.reference) {
        for (const ResponseRow& r : shown.reference->curve) {
            // Reference points count only inside the main curve's band, which relies on that curve
            // running from lowest to highest frequency. With no main curve they all count.
            if (main.empty() || (r.hz >= main.front().hz && r.hz <= main.back().hz)) {
                fLow = std::min(fLow, r.hz), fHigh = std::max(fHigh, r.hz);
            }
        }
    }
    // No point was found, so fLow still holds its huge starting value and must be replaced as
    // well.
    if (fHigh <= 0) fLow = 10, fHigh = 20000;
    fLow = floor125(fLow);
    // A curve from 1100 to 1900 Hz rounds to 1000 and 2000, and the decade rule then moves the
    // upper end to 10000.
    fHigh = std::max(ceil125(fHigh), fLow * 10);
    return {fLow, fHigh};
}

}  // namespace

ReportPicture layoutResponseReportWithDistortion(const ResponseShown& shown, const DistortionTable& table,
                                                 const std::string& title, double width, double height) {
    ReportPicture picture = layoutResponseReport(shown, title, width, height);
    const auto [fLow, fHigh] = responseRange(shown);
    addDistortionPanel(picture, table, fLow, fHigh);
    return picture;
}

ReportPicture layoutResponseReportWithDistortion(const ResponseShown& shown,
                                                 const std::vector<ChannelDistortion>& channels,
                                                 const std::string& title, double width, double height) {
    ReportPicture picture = layoutResponseReport(shown, title, width, height);
    const auto [fLow, fHigh] = responseRange(shown);
    // Each entry's table must be set, since it is null by default and is dereferenced here. All
    // channels share one frequency range; only the level scale is chosen per panel.
    for (const ChannelDistortion& c : channels) addDistortionPanel(picture, *c.table, fLow, fHigh, c.name);
    return picture;
}

}  // namespace scopelab
