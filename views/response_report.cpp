#include "views/response_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"

namespace scopelab {
namespace {

constexpr Colour kMajorGrid{0.55f, 0.55f, 0.55f, 1.0f};
constexpr Colour kMinorGrid{0.85f, 0.85f, 0.85f, 1.0f};
constexpr Colour kAxis{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kUnreliable{0.93f, 0.93f, 0.93f, 1.0f};
constexpr int kDivisions = 8;  // horizontal grid: 45 degrees a division
constexpr double kDbBound = 1000;  // the magnitude scale ends within +-1000 dB

// The smallest 1-2-5 step that fits `span` into kDivisions divisions.
double niceStep(double span) {
    const double raw = span / kDivisions;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * decade >= raw * (1 - 1e-9)) return m * decade;
    return 10 * decade;
}

// A grid value with as many decimals as the step needs (0.25 has two, so
// 0.75 is not written 0.8).
std::string numberLabel(double v, double step) {
    int decimals = 0;
    for (double scaled = step; decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10)
        ++decimals;
    return fixedText(std::fabs(v) < step * 1e-6 ? 0.0 : v, decimals);
}

struct Axes {
    Rect plot;
    double logLow, logHigh, dbLow, dbHigh;
    double x(double hz) const {
        return plot.x + (std::log10(hz) - logLow) / (logHigh - logLow) * plot.width;
    }
    double yDb(double db) const {
        return std::clamp(plot.y + (dbHigh - db) / (dbHigh - dbLow) * plot.height, plot.y, plot.y + plot.height);
    }
    // A reference's phase is drawn as its file gives it (not wrapped); a
    // phase far outside the plot is held a plot's height beyond it.
    double yDegrees(double d) const {
        return std::clamp(plot.y + (180.0 - d) / 360.0 * plot.height, plot.y - plot.height, plot.y + 2 * plot.height);
    }
};

// One curve as polylines; the phase is broken where it wraps.
void addCurve(ReportPicture& picture, const ResponseCurve& curve, bool phase, const Axes& axes,
              const Colour& colour, bool dashed) {
    ReportLine line{{}, colour, 2.5, dashed};
    double previous = 0;
    for (const ResponseRow& r : curve) {
        const double value = phase ? r.degrees : r.db;
        if (!std::isfinite(value)) continue;
        if (phase && !line.points.empty() && std::fabs(value - previous) > 180.0) {
            if (line.points.size() > 1) picture.lines.push_back(line);
            line.points.clear();
        }
        line.points.push_back({axes.x(r.hz), phase ? axes.yDegrees(value) : axes.yDb(value)});
        previous = value;
    }
    if (line.points.size() > 1) picture.lines.push_back(line);
    // A lone point still shows.
    if (line.points.size() == 1) {
        const ReportPoint p = line.points.front();
        picture.lines.push_back({{{p.x - 2, p.y}, {p.x + 2, p.y}}, colour, 2.5, false});
    }
}

// One side of the magnitude limits from `low` to `high` Hz, broken where it
// is open.
void addLimitSide(ReportPicture& picture, const LimitCurve& curve, bool upper, const Axes& axes, double low,
                  double high) {
    if (!curve.given()) return;
    const double from = std::max(low, curve.points.front().hz), to = std::min(high, curve.points.back().hz);
    if (!(from < to)) return;
    std::vector<double> at{from};
    for (const LimitPoint& p : curve.points)
        if (p.hz > from && p.hz < to) at.push_back(p.hz);
    at.push_back(to);
    ReportLine line{{}, report_colours::kLimit, 1.5, true};
    for (const double hz : at) {
        const std::optional<double> bound = upper ? curve.at(hz).upper : curve.at(hz).lower;
        if (!bound) {
            if (line.points.size() > 1) picture.lines.push_back(line);
            line.points.clear();
            continue;
        }
        line.points.push_back({axes.x(hz), axes.yDb(*bound)});
    }
    if (line.points.size() > 1) picture.lines.push_back(line);
}

// The limits' magnitude curves, and a cross on every point that fails them.
void addLimits(ReportPicture& picture, const LimitsVerdict& verdict, const ResponseCurve& main, const Axes& axes,
               double low, double high) {
    addLimitSide(picture, verdict.limits.magnitude, false, axes, low, high);
    addLimitSide(picture, verdict.limits.magnitude, true, axes, low, high);
    for (const JudgedPoint& p : verdict.points) {
        if (p.verdict != PointVerdict::kFail) continue;
        const auto row = std::find_if(main.begin(), main.end(), [&](const ResponseRow& r) { return r.hz == p.hz; });
        if (row == main.end() || !std::isfinite(row->db)) continue;
        const double x = axes.x(p.hz), y = axes.yDb(row->db), r = 5;
        picture.lines.push_back({{{x - r, y - r}, {x + r, y + r}}, report_colours::kLimit, 2, false});
        picture.lines.push_back({{{x - r, y + r}, {x + r, y - r}}, report_colours::kLimit, 2, false});
    }
}

}  // namespace

std::vector<double> oneTwoFiveValues(double low, double high) {
    std::vector<double> values;
    if (!(low > 0) || !(high >= low) || !std::isfinite(high)) return values;
    for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * decade;
            if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) values.push_back(v);
        }
    }
    return values;
}

std::string hertzLabel(double hz) {
    return hz >= 1000 ? generalText(hz / 1000) + "k" : generalText(hz);
}

ReportPicture layoutResponseReport(const ResponseShown& shown, const std::string& title, double width,
                                   double height) {
    ReportPicture picture;
    picture.width = width;
    picture.height = height;
    picture.plot = Rect{80, 56, width - 160, height - 56 - 130};
    const Rect& plot = picture.plot;

    const bool comparing = shown.comparing();
    const ResponseCurve& main = comparing ? shown.difference : shown.measured;
    const ResponseCurve* reference = (!comparing && shown.reference) ? &shown.reference->curve : nullptr;

    // The frequency range: the curves' own, widened to 1-2-5 values.
    double fLow = 1e300, fHigh = 0, dbLow = 1e300, dbHigh = -1e300;
    auto take = [&](const ResponseCurve& c) {
        for (const ResponseRow& r : c) {
            fLow = std::min(fLow, r.hz), fHigh = std::max(fHigh, r.hz);
            if (!std::isfinite(r.db)) continue;
            dbLow = std::min(dbLow, r.db), dbHigh = std::max(dbHigh, r.db);
        }
    };
    take(main);
    // Further channels (not while comparing, which is of the first alone).
    const std::vector<ShownChannel> none;
    const std::vector<ShownChannel>& others = comparing ? none : shown.otherChannels;
    for (const ShownChannel& other : others) take(other.curve);
    if (reference) {
        // Only the part of the reference beside the measurement sets the range.
        ResponseCurve inside;
        for (const ResponseRow& r : *reference)
            if (main.empty() || (r.hz >= main.front().hz && r.hz <= main.back().hz)) inside.push_back(r);
        take(inside);
    }
    // The limits beside the measurement set the range too.
    if (shown.limits && !main.empty()) {
        for (const LimitPoint& p : shown.limits->limits.magnitude.points) {
            if (p.hz < main.front().hz || p.hz > main.back().hz) continue;
            for (const std::optional<double>& bound : {p.lower, p.upper}) {
                if (bound) dbLow = std::min(dbLow, *bound), dbHigh = std::max(dbHigh, *bound);
            }
        }
    }
    if (fHigh <= 0) fLow = 10, fHigh = 20000;
    if (dbHigh < dbLow) dbLow = -1, dbHigh = 1;
    // A reference may hold any finite dB; the scale stops at a bound whose
    // labels stay short, and what lies beyond is drawn at the plot's edge.
    dbLow = std::clamp(dbLow, -kDbBound, kDbBound - 2);
    dbHigh = std::clamp(dbHigh, dbLow, kDbBound);
    auto floor125 = [](double f) {
        const double d = std::pow(10.0, std::floor(std::log10(f)));
        return f >= 5 * d ? 5 * d : f >= 2 * d ? 2 * d : d;
    };
    auto ceil125 = [](double f) {
        const double d = std::pow(10.0, std::floor(std::log10(f)));
        return f <= d * (1 + 1e-9) ? d : f <= 2 * d ? 2 * d : f <= 5 * d ? 5 * d : 10 * d;
    };
    fLow = floor125(fLow);
    fHigh = std::max(ceil125(fHigh), fLow * 10);

    // Eight divisions of a 1-2-5 step in dB (at least 2 dB across), holding every value.
    const double span = std::max(dbHigh - dbLow, 2.0);
    double step = niceStep(span);
    double low = std::floor(dbLow / step) * step;
    while (low + kDivisions * step < dbHigh) {
        step = niceStep(step * kDivisions * 1.01);
        low = std::floor(dbLow / step) * step;
    }
    // Centre the curve in the divisions it leaves free.
    const int spare = static_cast<int>(std::floor((low + kDivisions * step - dbHigh) / step));
    low -= std::floor(spare / 2.0) * step;
    const Axes axes{plot, std::log10(fLow), std::log10(fHigh), low, low + kDivisions * step};

    // Below the reliable range of the readouts' detector: shaded, and said so.
    const bool lowUnreliable = !shown.precise && !shown.sweep && fLow < kReliableFromHz;
    if (lowUnreliable) {
        const double x1 = std::min(axes.x(kReliableFromHz), plot.x + plot.width);
        picture.boxes.push_back({Rect{plot.x, plot.y, x1 - plot.x, plot.height}, kUnreliable});
        picture.texts.push_back({plot.x + 4, plot.y + plot.height - 8, "unreliable", ReportAnchor::kLeft, 12, false});
    }

    // Vertical grid: every 1..9 of a decade, the 1-2-5 ones darker and labelled.
    for (double decade = std::pow(10.0, std::floor(std::log10(fLow))); decade < fHigh * 1.0001; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double f = m * decade;
            if (f < fLow * (1 - 1e-9) || f > fHigh * (1 + 1e-9)) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            const double x = axes.x(f);
            picture.lines.push_back({{{x, plot.y}, {x, plot.y + plot.height}}, major ? kMajorGrid : kMinorGrid, 1, false});
            if (major)
                picture.texts.push_back({x, plot.y + plot.height + 20, hertzLabel(f), ReportAnchor::kCentre, 14, false});
        }
    }
    // Horizontal grid: dB on the left, degrees on the right.
    for (int i = 0; i <= kDivisions; ++i) {
        const double y = plot.y + plot.height * i / kDivisions;
        picture.lines.push_back({{{plot.x, y}, {plot.x + plot.width, y}}, kMajorGrid, 1, false});
        const double db = axes.dbHigh - step * i;
        picture.texts.push_back({plot.x - 8, y + 5, numberLabel(db, step), ReportAnchor::kRight, 14, false});
        picture.texts.push_back({plot.x + plot.width + 8, y + 5, numberLabel(180.0 - 45.0 * i, 1),
                                 ReportAnchor::kLeft, 14, false});
    }
    const double right = plot.x + plot.width, bottom = plot.y + plot.height;
    picture.lines.push_back(
        {{{plot.x, plot.y}, {right, plot.y}, {right, bottom}, {plot.x, bottom}, {plot.x, plot.y}}, kAxis, 1, false});
    picture.texts.push_back({plot.x, plot.y - 10, comparing ? "dB difference" : "dB", ReportAnchor::kLeft, 14, true});
    picture.texts.push_back({right, plot.y - 10, comparing ? "degrees difference" : "degrees", ReportAnchor::kRight,
                             14, true});
    picture.texts.push_back({plot.x + plot.width / 2, bottom + 42, "frequency (Hz)", ReportAnchor::kCentre, 14, false});
    picture.texts.push_back({plot.x + plot.width / 2, 28, title, ReportAnchor::kCentre, 16, true});

    // The curves: the reference under the measurement.
    if (reference) {
        addCurve(picture, *reference, false, axes, report_colours::kReferenceMagnitude, true);
        addCurve(picture, *reference, true, axes, report_colours::kReferencePhase, true);
    }
    addCurve(picture, main, false, axes, report_colours::kMagnitude, false);
    addCurve(picture, main, true, axes, report_colours::kPhase, false);
    for (std::size_t i = 0; i < others.size(); ++i) {
        const std::size_t colour = i % report_colours::kChannelColours;
        addCurve(picture, others[i].curve, false, axes, report_colours::kChannelMagnitude[colour], false);
        addCurve(picture, others[i].curve, true, axes, report_colours::kChannelPhase[colour], false);
    }
    if (shown.limits) addLimits(picture, *shown.limits, main, axes, fLow, fHigh);
    if (main.empty()) {
        picture.texts.push_back({plot.x + plot.width / 2, plot.y + plot.height / 2,
                                 comparing ? "no measured point inside the reference's range" : "no points measured",
                                 ReportAnchor::kCentre, 16, false});
    }

    // The legend, below the axis title.
    struct Entry {
        Colour colour;
        bool dashed;
        std::string text;
    };
    std::vector<Entry> entries;
    const std::string what = comparing ? "difference" : "measured";
    if (others.empty()) {
        entries.push_back({report_colours::kMagnitude, false, what + " magnitude (dB, left)"});
        entries.push_back({report_colours::kPhase, false, what + " phase (degrees, right)"});
    } else {
        entries.push_back({report_colours::kMagnitude, false, shown.channelName + " dB"});
        entries.push_back({report_colours::kPhase, false, shown.channelName + " degrees"});
        for (std::size_t i = 0; i < others.size(); ++i) {
            const std::size_t colour = i % report_colours::kChannelColours;
            entries.push_back({report_colours::kChannelMagnitude[colour], false, others[i].name + " dB"});
            entries.push_back({report_colours::kChannelPhase[colour], false, others[i].name + " degrees"});
        }
    }
    if (reference) {
        entries.push_back({report_colours::kReferenceMagnitude, true, "reference magnitude"});
        entries.push_back({report_colours::kReferencePhase, true, "reference phase"});
    }
    if (shown.limits) entries.push_back({report_colours::kLimit, true, "limits (dB), x: failing point"});
    // Entries side by side, each as wide as its text at about 0.6 of the
    // font size per character (the painter measures the real text).
    const double legendY = bottom + 78;
    double x = plot.x;
    for (const Entry& entry : entries) {
        picture.lines.push_back({{{x, legendY - 5}, {x + 30, legendY - 5}}, entry.colour, 2.5, entry.dashed});
        picture.texts.push_back({x + 38, legendY, entry.text, ReportAnchor::kLeft, 13, false});
        x += 38 + 0.6 * 13 * static_cast<double>(entry.text.size()) + 30;
    }
    std::string note = shown.pointSetText() + ", " + std::to_string(main.size()) + " points";
    if (shown.reference) note += "; reference " + shown.reference->name();
    if (shown.precise) {
        note += "; precise detector";
        if (shown.preciseInfo.loopDelay >= 0) {
            char delay[48];
            std::snprintf(delay, sizeof delay, ", loop delay %.1f samples", shown.preciseInfo.loopDelay);
            note += delay;
        }
        if (!shown.preciseInfo.rows.empty()) {
            note += "; uncertainty at most " +
                    plusMinusText(shown.preciseInfo.worstUncertaintyDb, shown.preciseInfo.worstUncertaintyDegrees);
        }
    } else if (shown.sweep) {
        note += "; detector: an exponential sweep";
    } else {
        note += "; detector: the script's readouts";
    }
    if (lowUnreliable)
        note += "; shaded: below " + std::to_string(static_cast<int>(kReliableFromHz)) +
                " Hz the detector's 7 Hz low-pass makes the points unreliable";
    picture.texts.push_back({plot.x, legendY + 26, note, ReportAnchor::kLeft, 12, false});
    if (const std::string flagged = shown.preciseInfo.flaggedText(); shown.precise && !flagged.empty()) {
        picture.texts.push_back({plot.x, legendY + 44, flagged, ReportAnchor::kLeft, 12, false});
    }
    // The sweeps and points dropouts touched, on a line the picture grows by.
    double nextY = legendY + 62;
    if (const std::string dropouts = shown.preciseInfo.dropoutText(); shown.precise && !dropouts.empty()) {
        picture.texts.push_back({plot.x, nextY, dropouts, ReportAnchor::kLeft, 12, false});
        picture.height += 18;
        nextY += 18;
    }
    // The calibration file and the points beyond it, on a line of its own.
    if (const std::string file = shown.calibrationFileText(); !file.empty()) {
        picture.texts.push_back({plot.x, nextY, file, ReportAnchor::kLeft, 12, false});
        picture.height += 18;
        nextY += 18;
    }
    // The verdict and the worst point, in bold: what the report is for.
    if (shown.limits) {
        picture.texts.push_back({plot.x, nextY, shown.limits->summaryText(), ReportAnchor::kLeft, 12, true});
        picture.height += 18;
    }
    return picture;
}

}  // namespace scopelab
