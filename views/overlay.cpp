#include "views/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/number_text.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"
#include "views/sine_level.h"

namespace scopelab::overlay {
namespace {

constexpr DashPattern kGridDash = ViewSurface::kGridDash;

Path rectPath(float x, float y, float w, float h) {
    Path p(8);
    p.appendRect(Rect{x, y, w, h});
    return p;
}

// A small filled triangle with its tip at (x, y), pointing in (dx, dy).
Path arrow(float x, float y, float dx, float dy, float size) {
    Path p(8);
    const float px = -dy, py = dx;  // across the direction
    p.moveTo(x, y);
    p.lineTo(x - dx * size + px * size * 0.6f, y - dy * size + py * size * 0.6f);
    p.lineTo(x - dx * size - px * size * 0.6f, y - dy * size - py * size * 0.6f);
    p.closePath();
    return p;
}

// Subpath `index` (from 0) of `path`, or an empty path.
Path subpath(const Path& path, std::size_t index) {
    std::size_t at = 0;
    bool found = false;
    std::size_t begin = 0, end = path.size();
    const auto& elements = path.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].op != PathOp::Move) continue;
        if (found) {
            end = i;
            break;
        }
        if (at == index) {
            found = true;
            begin = i;
        }
        ++at;
    }
    if (!found) return Path();
    Path out(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const PathElement& e = elements[i];
        if (e.op == PathOp::Move) out.moveTo(e.x, e.y);
        if (e.op == PathOp::Line) out.lineTo(e.x, e.y);
        if (e.op == PathOp::Close) out.closePath();
    }
    return out;
}

// The first `count` points of a single polyline.
Path firstPoints(const Path& line, std::size_t count) {
    const auto& elements = line.elements();
    const std::size_t n = std::min(count, elements.size());
    Path out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PathElement& e = elements[i];
        if (e.op == PathOp::Move) out.moveTo(e.x, e.y);
        if (e.op == PathOp::Line) out.lineTo(e.x, e.y);
    }
    return out;
}

class Writer {
public:
    Writer(Painter& painter, Summary& summary) : painter_(painter), summary_(summary) {}
    void text(float x, float y, const std::string& t, const Colour& colour, TextAlign align = TextAlign::Left,
              bool boxed = true) {
        painter_.styledText(x, y, t, TextStyle{colour, align, boxed});
        summary_.labels.push_back(Label{t, x, y});
    }
    float height() const { return painter_.textHeight(); }
    float width(const std::string& t) const { return painter_.textWidth(t); }

private:
    Painter& painter_;
    Summary& summary_;
};

// Labels along a horizontal axis at the given x positions, centred, leaving
// out any that would touch the one before it or stick out of [0, width].
void axisLabels(Writer& out, const std::vector<std::pair<float, std::string>>& ticks, float y, float width,
                const Colour& colour) {
    float lastRight = -1e30f;
    const float gap = out.width("0");
    for (const auto& [x, t] : ticks) {
        const float w = out.width(t);
        float left = x - w / 2;
        if (left < 1) left = 1;
        if (left + w > width - 1) left = width - 1 - w;
        if (left < lastRight + gap) continue;
        out.text(left, y, t, colour, TextAlign::Left, false);
        lastRight = left + w;
    }
}

// The view's own picture inside its outline is covered, so that the layer can
// draw its own grid; the outline is stroked again.
void coverPicture(Painter& painter, const ViewSurface& view, float w, float h) {
    painter.fill(rectPath(0, 0, w, h), view.backgroundColor);
    painter.stroke(view.background, view.borderColor, nullptr);
}

// A measurement as a reader takes it off the screen: within a thousandth of
// the trace's swing of zero it is 0, and small values are written without an
// exponent (0.0000472, not 4.72e-05).
std::string measureText(double v, double swing) {
    if (std::fabs(v) < 1e-3 * swing || v == 0) return "0";
    if (std::fabs(v) >= 1e-4) return axis::formatNumber(v);
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(std::fabs(v)))) + 2, 5, 12);
    return fixedText(v, decimals);
}

// One row a trace along the bottom, right of the zero markers' room: trace
// 1 above trace 2, each in its trace's colour.
void measurementRows(Writer& out, const Display& view, const ScopeContext& context, const Colour& second,
                     float markerSize, Summary& summary) {
    const ScopeMeasures& m = view.acquiredMeasures();
    if (!m.timeTraces) return;
    const float lh = out.height();
    const float left = 2 * markerSize + out.width("1  2") + 8;
    for (int t = 0; t < 2; ++t) {
        const scope::TraceMeasures& tm = m.trace[t];
        if (!tm.valid) continue;
        const double hz = scope::frequencyHz(tm, context.smplrate);
        summary.measurements.push_back(TraceMeasurement{t + 1, tm, hz});
        std::string row = std::to_string(t + 1) + ": Vpp " + measureText(tm.vpp, 0) + "  RMS " + measureText(tm.rms, 0) +
                          "  mean " + measureText(tm.mean, tm.vpp);
        row += hz > 0 ? "  " + axis::formatFrequency(hz) : std::string("  no period");
        out.text(left, 2 + (1 - t) * (lh + 2), row, t == 0 ? view.waveformColor : second);
    }
}

// The key of a backdrop the layer paints over a view (its own background and
// grid, Painter::unchanging): the view, which backdrop, and what shapes it.
uint64_t backdropKey(const ViewSurface& view, int which, double a, double b, float w, float h) {
    uint64_t k = 0xcbf29ce484222325ull;
    auto mix = [&k](uint64_t v) { k = (k ^ v) * 0x100000001b3ull; };
    uint64_t bits = 0;
    mix(reinterpret_cast<uintptr_t>(&view));
    mix(static_cast<uint64_t>(which));
    std::memcpy(&bits, &a, sizeof bits);
    mix(bits);
    std::memcpy(&bits, &b, sizeof bits);
    mix(bits);
    uint32_t f = 0;
    std::memcpy(&f, &w, sizeof f);
    mix(f);
    std::memcpy(&f, &h, sizeof f);
    mix(f);
    return k;
}

}  // namespace

// ------------------------------------------------------------ oscilloscope

Summary drawScope(Painter& painter, const Display& view, const ScopeContext& context, const Options& options) {
    Summary summary;
    Writer out(painter, summary);
    const float w = view.width, h = view.height;
    const float lh = out.height();
    const float top = h - lh - 2;
    const Path& trace = view.path.acquired();

    if (context.xy) {
        // Both axes use half the height per unit of signal.
        const double perUnit = h * 0.5;
        const std::string x = "X " + axis::formatNumber(w / 10.0 / perUnit) + "/div";
        const std::string y = "Y " + axis::formatNumber(h / 8.0 / perUnit) + "/div";
        out.text(4, top, x + "   " + y, kTextColour);
        out.text(w - 4, top, "X-Y", kTextColour, TextAlign::Right);
        return summary;
    }

    if (!options.oneColour && trace.subpathCount() >= 2) {
        painter.stroke(subpath(trace, 1), kSecondColour, nullptr);
    }
    const Colour second = options.oneColour ? view.waveformColor : kSecondColour;

    const float s1 = axis::scopeUnitsPerDivision(view.ch1_scale.load(std::memory_order_relaxed));
    const float s2 = axis::scopeUnitsPerDivision(view.ch2_scale.load(std::memory_order_relaxed));
    const double perDivision = axis::scopeSecondsPerDivision(view.tscale.load(std::memory_order_relaxed),
                                                             context.smplrate);
    const std::string ch1 = "1: " + axis::formatNumber(s1) + "/div";
    const std::string ch2 = "2: " + axis::formatNumber(s2) + "/div";
    out.text(4, top, ch1, view.waveformColor);
    out.text(4 + out.width(ch1) + out.width("   "), top, ch2, second);
    const std::string time = axis::formatSeconds(perDivision) + "/div";
    out.text(w / 2, top, time, kTextColour, TextAlign::Centre);

    const bool triggered = view.buttrig.load(std::memory_order_relaxed) == 1;
    // The dial's level: the readout only follows it when a block is drawn,
    // which never happens while a triggered view waits for its trigger.
    const float level = Display::dialLevel(*view.dial6);
    const std::string mode = triggered ? "Trig " + axis::formatNumber(level) : std::string("Free run");
    out.text(w - 4, top, mode, kTextColour, TextAlign::Right);

    // Zero markers on the left edge, and the trigger level on the right edge,
    // where the traces put them: trunc(value * g + h / 2 + offset * g).
    const float d = h * 0.125f;
    const float g1 = d / s1, g2 = d / s2;
    const float o1 = view.ch1offset->floatValue(), o2 = view.ch2offset->floatValue();
    const float size = std::max(5.0f, lh * 0.5f);
    // shift moves a label along the edge's text, past a marker at the same place.
    auto marker = [&](float y, bool left, const std::string& name, const Colour& colour, float shift = 0) {
        const float edgeX = left ? shift : w - shift;
        const float dir = left ? 1.0f : -1.0f;
        const TextAlign align = left ? TextAlign::Left : TextAlign::Right;
        if (!std::isfinite(y)) return;
        // A label never reaches into the row of scales along the top.
        auto belowTop = [&](float labelY) { return std::min(labelY, top - lh - 2); };
        if (y > h) {
            painter.fill(arrow(edgeX + dir * (size + 1), h - 1, 0, 1, size), colour);
            out.text(edgeX + dir * (2 * size + 3), belowTop(h - lh - size), name, colour, align);
        } else if (y < 0) {
            painter.fill(arrow(edgeX + dir * (size + 1), 1, 0, -1, size), colour);
            out.text(edgeX + dir * (2 * size + 3), size, name, colour, align);
        } else {
            painter.fill(arrow(edgeX + dir * size, y, dir, 0, size), colour);
            out.text(edgeX + dir * (size + 2), belowTop(y - lh / 2), name, colour, align, false);
        }
    };
    const float zero1 = std::trunc(h * 0.5f + o1 * g1), zero2 = std::trunc(h * 0.5f + o2 * g2);
    auto edgeOf = [h](float y) { return y > h ? 1 : (y < 0 ? -1 : 0); };
    const bool together = edgeOf(zero1) == edgeOf(zero2) && (edgeOf(zero1) != 0 || std::fabs(zero1 - zero2) < lh);
    marker(zero1, true, "1", view.waveformColor);
    marker(zero2, true, "2", second, together ? out.width("1") + size + 4 : 0.0f);
    measurementRows(out, view, context, second, size, summary);
    if (triggered) {
        const float t1 = std::trunc(level * g1 + (h * 0.5f + o1 * g1));
        const float t2 = std::trunc(level * g2 + (h * 0.5f + o2 * g2));
        marker(t1, false, "T", kMarkerColour);
        const bool close = edgeOf(t1) == edgeOf(t2) && (edgeOf(t1) != 0 || std::fabs(t1 - t2) < lh);
        if (std::fabs(t2 - t1) >= 2) marker(t2, false, "T2", kMarkerColour, close ? out.width("T") + size + 4 : 0.0f);
    }
    return summary;
}

// ---------------------------------------------------------------- spectrum

bool isDefaultAxis(double startHz, double stopHz) { return startHz == 10.0 && stopHz == 100000.0; }

void spectrumAxis(const SpeanaTraceInfo& info, const Speana& view, double& startHz, double& stopHz) {
    if (info.kind == SpeanaTraceInfo::Kind::Spectrum) {
        startHz = info.startHz;
        stopHz = info.stopHz;
        return;
    }
    float sf = view.startf->floatValue();
    if (sf == 0.0f) sf = 10.0f;
    startHz = sf;
    stopHz = view.stopf->floatValue();
}

namespace {

// The layer's own scales of a response: y of a level in dB and of a phase in
// degrees, linear through the scale lines that name them, kept within a
// thousand heights of the view so that any finite value has a float.
double scaleY(double value, double v0, double v1, float height) {
    const double f0 = axis::responseLineFraction(0), f1 = axis::responseLineFraction(1);
    const double y = height * (f0 + (value - v0) / (v1 - v0) * (f1 - f0));
    const double limit = 1000.0 * std::max(1.0, std::fabs(static_cast<double>(height)));
    return std::clamp(y, -limit, limit);
}
double dbY(double db, float height) { return scaleY(db, axis::responseLineDb(0), axis::responseLineDb(1), height); }
double degreesY(double degrees, float height) {
    return scaleY(degrees, axis::responseLineDegrees(0), axis::responseLineDegrees(1), height);
}

// In one colour the precise curves are told apart by their dashes: the
// magnitude's long, the phase's short.
constexpr DashPattern kPreciseDash{{6.0f, 3.0f}, 2, 0.0f};
constexpr DashPattern kPrecisePhaseDash{{2.0f, 2.0f}, 2, 0.0f};

void strokePrecise(Painter& painter, const std::vector<cursors::PreciseAt>& points, float w, float h,
                   const Options& options, const Colour& waveform) {
    const auto n = points.size();
    if (n == 0) return;
    const float dx = w / static_cast<float>(n);
    BrokenLine magnitude(n, false), phase(n, true);
    for (std::size_t k = 0; k < n; ++k) {
        const cursors::PreciseAt& p = points[k];
        const bool has = p.kind == cursors::PreciseAt::Kind::kPrecise;
        // At the trace's own x of the point.
        const float x = std::trunc(static_cast<float>(k) * dx);
        magnitude.add(has, x, static_cast<float>(has ? dbY(p.db, h) : 0.0), p.db);
        phase.add(has, x, static_cast<float>(has ? degreesY(p.deg, h) : 0.0), p.deg);
    }
    if (options.oneColour) {
        painter.stroke(phase.path(), waveform, &kPrecisePhaseDash);
        painter.stroke(magnitude.path(), waveform, &kPreciseDash);
    } else {
        painter.stroke(phase.path(), kPrecisePhaseColour, nullptr);
        painter.stroke(magnitude.path(), kPreciseMagnitudeColour, nullptr);
    }
}

std::string withoutPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// The calibration in a few words when it was asked for and not applied
// ("reference not applied: taken at 48000 Hz, block 512, 50 steps"); empty
// when it is plainly on or off.
std::string calibrationNote(const PreciseResponse& precise) {
    const std::string head = "reference not applied: ";
    switch (precise.calibration) {
        case PreciseCalibration::kOff:
        case PreciseCalibration::kApplied: return {};
        case PreciseCalibration::kNoReference: return head + "no complete sweep to take";
        case PreciseCalibration::kOtherPath: return head + "the devices or the loop's delay changed since";
        case PreciseCalibration::kOtherPlan:
            return head +
                   withoutPrefix(withoutPrefix(precise.calibrationWhy, "the reference was "), "the reference's ");
    }
    return {};
}

// `text`, or as much of it as fits in `room` with an ellipsis; empty when not
// even a few characters fit.
std::string fitted(const Writer& out, const std::string& text, float room) {
    if (out.width(text) <= room) return text;
    const std::string ellipsis = "\u2026";
    std::size_t cut = text.size();
    while (cut > 8) {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        std::string t = text.substr(0, cut);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        t += ellipsis;
        if (out.width(t) <= room) return t;
    }
    return {};
}

void drawResponse(Painter& painter, Speana& view, const SpeanaTraceInfo& info, const Options& options,
                  Summary& summary) {
    Writer out(painter, summary);
    summary.response = true;
    const float w = view.width.load(), h = view.height.load();
    const float lh = out.height();
    const int32_t n = info.count;
    const Colour phaseColour = view.waveformColor;
    const Colour magColour = options.oneColour ? view.waveformColor : kSecondColour;

    // The spectrum's labels and log grid say nothing about the response.
    Path lines(4 * axis::kResponseScaleLines);
    for (int k = 0; k < axis::kResponseScaleLines; ++k) {
        const float y = std::trunc(static_cast<float>(axis::responseLineFraction(k) * h)) + 0.5f;
        lines.moveTo(0, y);
        lines.lineTo(w, y);
    }
    const double ratio = axis::sweepStepRatio(info.smplrate, n);
    const float dx = n > 0 ? w / static_cast<float>(n) : 0.0f;
    std::vector<std::pair<float, std::string>> ticks;
    if (n > 1 && ratio > 1.0) {
        const double lastHz = axis::responsePointHz(n - 1, info.smplrate, n);
        for (double f : axis::roundFrequencies(10.0, lastHz)) {
            const float x = static_cast<float>(std::log(f / 10.0) / std::log(ratio)) * dx;
            lines.moveTo(std::trunc(x) + 0.5f, h * 0.1f);
            lines.lineTo(std::trunc(x) + 0.5f, h);
            ticks.emplace_back(x, axis::formatHertz(f));
        }
    }
    painter.unchanging(backdropKey(view, 1, static_cast<double>(info.smplrate), static_cast<double>(n), w, h), [&](Painter& p) {
        coverPicture(p, view, w, h);
        p.stroke(lines, view.scaleColor, &kGridDash);
    });
    // In the first sweep the points after the one last measured have no
    // numbers yet (the view draws them at 0 dB and 0 degrees): left out.
    const int32_t measured = info.sweeps <= 1 ? std::clamp(info.index + 1, 0, n) : n;
    const Path& trace = view.path.acquired();
    painter.stroke(firstPoints(subpath(trace, 0), static_cast<std::size_t>(measured)), phaseColour, nullptr);
    painter.stroke(firstPoints(subpath(trace, 1), static_cast<std::size_t>(measured)), magColour, nullptr);
    const std::vector<cursors::PreciseAt> precise = cursors::precisePoints(info, options.precise);
    strokePrecise(painter, precise, w, h, options, view.waveformColor);

    // Scales: dB on the left, degrees on the right, on the same lines.
    float dbLabels = 0, degreeLabels = 0;  // the widest of each
    const float top = h - lh - 2;  // the row of the legend and the progress
    float previousTop = -1e30f;    // the top of the label last written
    for (int k = 1; k < axis::kResponseScaleLines; ++k) {
        float y = static_cast<float>(axis::responseLineFraction(k) * h) + 1.0f;
        // Under its line when above it the label would meet the row along the
        // top; left out when there it would meet the label of the line below.
        if (y + lh > top - 1) y -= lh + 2;
        if (y < previousTop) continue;
        previousTop = y + lh;
        const std::string db = axis::formatNumber(axis::responseLineDb(k));
        const std::string degrees = axis::formatNumber(axis::responseLineDegrees(k)) + "\u00b0";
        out.text(2, y, db, magColour, TextAlign::Left, false);
        out.text(w - 2, y, degrees, phaseColour, TextAlign::Right, false);
        dbLabels = std::max(dbLabels, out.width(db));
        degreeLabels = std::max(degreeLabels, out.width(degrees));
    }
    summary.rightScaleWidth = degreeLabels;
    axisLabels(out, ticks, std::trunc(h * 0.01f), w, kTextColour);
    out.text(w - 2, h * 0.1f + 1, "Hz", kTextColour, TextAlign::Right, false);

    // Legend and progress along the top.
    const float gap = out.width("   ");
    const std::string phase = "Phase (\u00b0)";
    const std::string magnitude = "Magnitude (dB)";
    const float legendRight = w - 4;
    out.text(legendRight, top, magnitude, magColour, TextAlign::Right);
    const float phaseRight = legendRight - out.width(magnitude) - gap;
    out.text(phaseRight, top, phase, phaseColour, TextAlign::Right);
    float progressRight = 0;
    if (n > 0 && info.index >= 0) {
        const std::string progress = "Point " + std::to_string(info.index + 1) + "/" + std::to_string(n) + "  " +
                                     axis::formatFrequency(axis::responsePointHz(info.index, info.smplrate, n)) +
                                     "  sweep " + std::to_string(info.sweeps);
        out.text(4, top, progress, kTextColour);
        progressRight = 4 + out.width(progress);
        if (info.index < n) {
            const float x = std::trunc(static_cast<float>(info.index) * dx);
            painter.fill(arrow(x, h * 0.1f, 0, -1, std::max(5.0f, lh * 0.5f)), kMarkerColour);
        }
    }

    // With the precise curves: their legend entry ("precise", then each
    // curve's swatch with its name) left of the phase's, or at the start of
    // the row below when it would touch the progress; in that row, between
    // the scales' labels, the loop delay and a calibration asked for but not
    // applied, cut to fit.
    if (!precise.empty()) {
        const float row = top - lh - 2;
        float x = 2 + dbLabels + out.width("0");
        const float right = w - 2 - degreeLabels - out.width("0");
        const std::string name = "precise", phaseName = "phase", magnitudeName = "dB";
        // Each swatch clear of the words' boxes on both sides.
        const float swatch = 14, clear = out.width("  ");
        const float entry = out.width(name) + 2 * (clear + swatch + clear) + out.width(phaseName) + out.width(magnitudeName);
        auto legendEntry = [&](float left, float y) {
            auto part = [&](float at, const std::string& word, const Colour& colour, const DashPattern* dash) {
                Path line(2);
                line.moveTo(at, y + lh * 0.5f);
                line.lineTo(at + swatch, y + lh * 0.5f);
                painter.stroke(line, colour, dash);
                out.text(at + swatch + clear, y, word, kTextColour);
                return at + swatch + clear + out.width(word) + clear;
            };
            out.text(left, y, name, kTextColour);
            float at = left + out.width(name) + clear;
            at = part(at, phaseName, options.oneColour ? view.waveformColor : kPrecisePhaseColour,
                      options.oneColour ? &kPrecisePhaseDash : nullptr);
            part(at, magnitudeName, options.oneColour ? view.waveformColor : kPreciseMagnitudeColour,
                 options.oneColour ? &kPreciseDash : nullptr);
        };
        const float entryLeft = phaseRight - out.width(phase) - gap - entry;
        if (entryLeft >= progressRight + gap) {
            legendEntry(entryLeft, top);
        } else {
            legendEntry(x, row);
            x += entry + gap;
            summary.preciseRow = true;
        }
        const double delay = options.precise->loopDelay;
        if (delay >= 0 && std::isfinite(delay)) {
            const std::string t = "loop delay " + fixedText(delay, 1) + " samples";
            if (x + out.width(t) <= right) {
                out.text(x, row, t, kTextColour, TextAlign::Left, false);
                x += out.width(t) + gap;
                summary.preciseRow = true;
            }
        }
        std::string words = calibrationNote(*options.precise);
        if (const std::string file = options.precise->calibrationFile.shortText(); !file.empty())
            words += (words.empty() ? "" : "; ") + file;
        const std::string note = fitted(out, words, right - x);
        if (!note.empty()) {
            out.text(x, row, note, kMarkerColour, TextAlign::Left, true);  // on a box: curves cross the row
            summary.preciseRow = true;
        }
    }

    // The points: the precise detector's numbers when it has the point.
    if (options.precise) summary.detector = precise.empty() ? "readouts" : "precise";
    if (!precise.empty()) {
        summary.calibration = options.precise->calibrationText();
        summary.calibrationFile = options.precise->calibrationFile.shortText();
        summary.loopDelay = std::isfinite(options.precise->loopDelay) ? options.precise->loopDelay : -1;
        summary.knownLatency = options.precise->knownLatency.total();
        if (!options.precise->dropoutRecord.empty()) summary.sweep = options.precise->sweep;
    }
    for (int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ResponsePoint point{i, axis::responsePointHz(i, info.smplrate, n), 20.0 * static_cast<double>(info.mag[k]),
                            360.0 * static_cast<double>(info.pha[k]), {}};
        if (precise.empty() && i >= measured) {
            point.db = point.deg = std::nan("");
            point.flagged = "not measured";
        }
        if (!precise.empty()) {
            const cursors::PreciseAt& p = precise[k];
            if (p.kind == cursors::PreciseAt::Kind::kNone) {
                point.db = point.deg = std::nan("");
                point.flagged = "not measured";
            } else {
                point.hz = p.hz;
                point.db = p.db;
                point.deg = p.deg;
                if (p.kind == cursors::PreciseAt::Kind::kFlagged) point.flagged = cursors::flaggedWhy(p.flags);
                point.dropouts = p.dropouts;
                point.hasUncertainty = p.hasUncertainty;
                point.uncertaintyDb = p.uncertaintyDb;
                point.uncertaintyDegrees = p.uncertaintyDegrees;
                point.beyondCalibrationFile = p.beyondCalibrationFile;
            }
        }
        summary.points.push_back(std::move(point));
    }
}

// A dBFS scale on the right edge, beside the view's own dB: short ticks at
// round levels (multiples of the dB per division) of a sine centred on a bin,
// for the transform length of the trace. Ticks that would meet the "Hz" label
// or the readout row at the top are left out.
void dbfsScale(Painter& painter, Writer& out, const Speana& view, const SpeanaTraceInfo& info, float reflevel,
               float dbscale) {
    const int32_t n = level::transformLength(info.n);
    if (n == 0 || !(dbscale > 0)) return;
    const float w = view.width.load(), h = view.height.load();
    const float lh = out.height();
    const double g = static_cast<double>(h) * 0.9 / (10.0 * static_cast<double>(dbscale));
    const double base = (100.0 - static_cast<double>(reflevel)) * (static_cast<double>(h) * 0.9) / 100.0;
    const double offset = level::lobeDb(0.0, n);  // a bin's dB minus the dBFS of a sine on it
    const double lowDb = (h * 0.1 - base) / g, highDb = (h * 0.9 + 1.0 - base) / g;
    const double step = dbscale;
    const double first = std::ceil((lowDb - offset) / step) * step;
    Path ticks(4 * 24);
    std::vector<std::pair<float, std::string>> labels;
    for (double dbfs = first; dbfs + offset <= highDb + 1e-9 && labels.size() < 24; dbfs += step) {
        const float y = static_cast<float>(std::trunc((dbfs + offset) * g + base)) + 0.5f;
        if (y < h * 0.1f + lh + 2 && y > h * 0.1f - lh) continue;  // the "Hz" label
        if (y > h - 2 * lh - 4) continue;                           // the readout row
        ticks.moveTo(w - 6, y);
        ticks.lineTo(w, y);
        labels.emplace_back(y, axis::formatNumber(dbfs == 0 ? 0.0 : dbfs));
    }
    if (labels.empty()) return;
    painter.stroke(ticks, kSecondColour, nullptr);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::string t = labels[i].second;
        if (i + 1 == labels.size()) t += " dBFS";
        out.text(w - 8, labels[i].first - lh / 2, t, kSecondColour, TextAlign::Right, false);
    }
}

}  // namespace

ReadoutColumn readoutColumn(const Painter& painter, const Summary& summary, float width, float height,
                            float lowestRow) {
    const float lh = painter.textHeight();
    float row = height - lh - 2;            // the legend's
    if (summary.preciseRow) row -= lh + 2;  // the precise row
    row = std::min(row, lowestRow);
    ReadoutColumn column;
    column.top = row - lh - 4;
    column.step = lh + 2;
    column.right = summary.rightScaleWidth > 0 ? width - 2 - summary.rightScaleWidth - painter.textWidth("0") : width - 4;
    return column;
}

void drawPreciseCurves(Painter& painter, const Speana& view, const Options& options) {
    strokePrecise(painter, cursors::precisePoints(view.acquiredTraceInfo(), options.precise), view.width.load(),
                  view.height.load(), options, view.waveformColor);
}

Summary drawSpectrum(Painter& painter, Speana& view, const Options& options) {
    Summary summary;
    const SpeanaTraceInfo& info = view.acquireTraceInfo();
    if (info.kind == SpeanaTraceInfo::Kind::Response) {
        drawResponse(painter, view, info, options, summary);
        return summary;
    }
    Writer out(painter, summary);
    const float w = view.width.load(), h = view.height.load();
    const float lh = out.height();
    double sf = 0, ef = 0;
    spectrumAxis(info, view, sf, ef);
    const bool spectrum = info.kind == SpeanaTraceInfo::Kind::Spectrum;
    const float reflevel = spectrum ? info.reflevel : view.reflevel.load();
    float dbscale = spectrum ? info.dbscale : view.dbscale.load();
    if (dbscale == 0.0f) dbscale = 10.0f;
    const bool mapped = std::isfinite(sf) && std::isfinite(ef) && sf > 0 && ef > sf;

    if (mapped && !isDefaultAxis(sf, ef)) {
        // The view's log grid and labels belong to 10 Hz .. 100 kHz: covered,
        // and drawn again at round values of this axis.
        Path lines(4 * 140);
        for (int f = 1; f <= 10; ++f) {
            const float y = static_cast<float>(static_cast<double>(h) * 0.9 / 10.0 * f + 1.0);
            lines.moveTo(0.0f, y);
            lines.lineTo(w, y);
        }
        const double perDecade = w / std::log10(ef / sf);
        std::vector<double> grid = axis::decadeMultiples(sf, ef);
        const std::vector<double> round = axis::roundFrequencies(sf, ef);
        if (grid.size() < round.size()) grid = round;
        for (double f : grid) {
            const float x = std::trunc(static_cast<float>(std::log10(f / sf) * perDecade));
            lines.moveTo(x, h * 0.1f);
            lines.lineTo(x, h);
        }
        std::vector<std::pair<float, std::string>> ticks;
        for (double f : round) ticks.emplace_back(static_cast<float>(std::log10(f / sf) * perDecade), axis::formatHertz(f));
        painter.unchanging(backdropKey(view, 2, sf, ef, w, h), [&](Painter& p) {
            coverPicture(p, view, w, h);
            p.stroke(lines, view.scaleColor, &kGridDash);
        });
        painter.stroke(view.path.acquired(), view.waveformColor, nullptr);
        axisLabels(out, ticks, std::trunc(h * 0.01f), w, kTextColour);
    } else if (mapped) {
        // The view's own three labels start at fixed fractions of the width,
        // left of their lines by a text's width and more on a wide view:
        // covered, and written again centred on the lines of 100 Hz, 1 kHz
        // and 10 kHz (the strip below the lowest grid line holds nothing else).
        painter.fill(rectPath(1, 1, w - 2, std::trunc(h * 0.09f) - 1), view.backgroundColor);
        std::vector<std::pair<float, std::string>> ticks;
        for (double f : {100.0, 1000.0, 10000.0})
            ticks.emplace_back(std::trunc(static_cast<float>(std::log10(f / 10.0)) * (w * 0.25f)), axis::formatHertz(f));
        axisLabels(out, ticks, std::trunc(h * 0.01f), w, kTextColour);
    }
    out.text(w - 2, h * 0.1f + 1, "Hz", kTextColour, TextAlign::Right, false);

    // dB on the horizontal grid lines.
    for (int f = 1; f <= 10; ++f) {
        const float y = static_cast<float>(static_cast<double>(h) * 0.9 / 10.0 * f + 1.0);
        std::string t = axis::formatNumber(axis::spectrumGridDb(f, reflevel, dbscale));
        if (f == 10) t += " dB";
        out.text(2, y + 1, t, kTextColour, TextAlign::Left, false);
    }

    if (spectrum && info.transformed) dbfsScale(painter, out, view, info, reflevel, dbscale);

    if (!mapped) {
        const std::string message = !(std::isfinite(sf) && sf > 0) ? "Start Hz must be a number above 0"
                                                                    : "Stop Hz must be above Start Hz";
        out.text(w / 2, h / 2, message, kMarkerColour, TextAlign::Centre);
        return summary;
    }
    if (spectrum && info.peak.found) {
        summary.peakFound = true;
        summary.peakHz = info.peak.hz;
        summary.peakDb = info.peak.db;
        summary.peakClipped = info.peakClipped;
        summary.peakDbfs = info.peak.dbfs;
        const double g = static_cast<float>(static_cast<double>(h) * 0.9 / (10.0 * static_cast<double>(dbscale)));
        const double base = (100.0 - static_cast<double>(reflevel)) * (static_cast<double>(h) * 0.9) / 100.0;
        double y = info.peak.db * g + base;
        y = std::clamp(y, static_cast<double>(h) * 0.1, static_cast<double>(h) - 1.0);
        const double x = std::log10(info.peak.hz / sf) * (w / std::log10(ef / sf));
        const float size = std::max(5.0f, lh * 0.5f);
        if (x >= 0 && x <= w) {
            painter.fill(arrow(static_cast<float>(x), static_cast<float>(y) + 2, 0, -1, size), kMarkerColour);
        }
        std::string t = "Peak " + axis::formatFrequency(info.peak.hz) + "  " + level::dbfsText(info.peak.dbfs) + "  (" +
                        axis::formatNumber(info.peak.db) + " dB)";
        if (info.peakClipped) t += "  clipped";
        out.text(w - 4, h - lh - 2, t, info.peakClipped ? kMarkerColour : kTextColour, TextAlign::Right);
    }
    return summary;
}

}  // namespace scopelab::overlay
