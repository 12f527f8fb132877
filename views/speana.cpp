/*
 * Turns either a block of samples into a spectrum trace on a logarithmic frequency axis, or
 * measured phase and magnitude points into two curves. Both routes fill the same path and trace
 * info, publish the info before the path and then ask for a redraw. Both also set ignore, and
 * calcFFT returns early while it is 1, so one picture holds off later spectrum blocks until the
 * flag is cleared; network does not check it.
 */
#include "views/speana.h"

#include <algorithm>
#include <cmath>

#include "base/popup_tables.h"
#include "views/point_math.h"

namespace scopelab {

// 1 to 9, then ten lines in each of the decades 10..100, 100..1000 and
// 1000..10000, so the lines at 100 and 1000 are drawn twice and the right edge
// (10000) gets a line.
const float Speana::kGridValues[kGridLineCount] = {
    1,    2,    3,    4,    5,    6,    7,    8,    9,                          //
    10,   20,   30,   40,   50,   60,   70,   80,   90,   100,                  //
    100,  200,  300,  400,  500,  600,  700,  800,  900,  1000,                 //
    1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000,
};

Speana::Speana(const Rect& frame)
    : ViewSurface(4 * (10 + kGridLineCount), 2 * static_cast<std::size_t>(kMaxResponsePoints)),
      bounds{0, 0, frame.width, frame.height},
      width(static_cast<float>(frame.width)),
      height(static_cast<float>(frame.height)),
      startf(&controls.startf),
      stopf(&controls.stopf),
      frameWidth_(frame.width),
      frameHeight_(frame.height) {
    const float w = width.load(), h = height.load();
    background.appendRect(bounds);
    for (int f = 1; f <= 10; ++f) {
        const float y = static_cast<float>(static_cast<double>(h) * 0.9 / 10.0 * f + 1.0);
        scale.moveTo(0.0f, y);
        scale.lineTo(w, y);
    }
    // Four decades fill the width, so the line for 1 is at x 0 and the one for 10000 at w. These
    // lines are laid out once here and do not follow startf and stopf.
    const float perDecade = w * 0.25f;
    for (float v : kGridValues) {
        const float x = std::trunc(static_cast<float>(std::log10(static_cast<double>(v)) * perDecade));
        scale.moveTo(x, h * 0.1f);
        scale.lineTo(x, h);
    }
}

void Speana::drawRect(Painter& painter) {
    paintLayers(painter);

    bounds = Rect{0, 0, frameWidth_, frameHeight_};
    width.store(static_cast<float>(frameWidth_));
    height.store(static_cast<float>(frameHeight_));
    const float w = width.load(), h = height.load();
    const float y = std::trunc(h * 0.01f);
    painter.text(w * 0.21f, y, "100");
    painter.text(w * 0.48f, y, "1k");
    painter.text(w * 0.72f, y, "10k");
}

void Speana::calcFFT(const float* d, const float* im, int32_t n, int32_t fs) {
    (void)im;
    // The acquire load pairs with the release stores of ignore below and in network. A but_on of 1
    // freezes the spectrum but not the response curves.
    if (but_on.load(std::memory_order_relaxed) == 1 || ignore.load(std::memory_order_acquire) == 1) return;
    // Lengths below 1 have no logarithm; they draw nothing, like lengths below 4.
    const int m = n >= 1 ? static_cast<int>(std::log(static_cast<double>(n)) / 0.6931471805599453) : 0;
    const bool transformed = m >= SpectrumTransform::kMinLog2 && transform_.levels(d, m, levels_);
    // Zero is replaced in both settings because the mapping below divides by them.
    if (dbscale.load(std::memory_order_relaxed) == 0.0f) dbscale.store(10.0f, std::memory_order_relaxed);
    float sf = startf->floatValue();
    if (sf == 0.0f) sf = 10.0f;
    const float ef = stopf->floatValue();
    ignore.store(1, std::memory_order_release);

    const float w = width.load(std::memory_order_relaxed), h = height.load(std::memory_order_relaxed);
    Path& trace = path.building();
    trace.removeAllPoints();
    // The info is filled and published even when no trace can be drawn; bins then stays 0 and the
    // peak stays cleared, so nothing from an earlier block is reported.
    SpeanaTraceInfo& info = traceInfo_.writing();
    info.kind = SpeanaTraceInfo::Kind::Spectrum;
    info.startHz = sf;
    info.stopHz = ef;
    info.peak = axis::Peak{};
    info.peakClipped = false;
    info.transformed = transformed;
    info.fs = fs;
    info.n = n;
    info.bins = 0;
    info.reflevel = reflevel.load(std::memory_order_relaxed);
    info.dbscale = dbscale.load(std::memory_order_relaxed);
    // A stop frequency at or below the start frequency (or a start below 0,
    // or either not finite) has no horizontal mapping: no trace.
    const bool mapped = std::isfinite(sf) && std::isfinite(ef) && sf > 0.0f && ef > sf;
    info.mapped = mapped;
    if (transformed && mapped) {
        const float perDecade = w / std::log10(ef / sf);
        // Bin j lies at j * fs / n hertz, so its x splits into log10(j) * perDecade plus this
        // constant offset. With w 300, an axis from 20 to 20000 Hz, fs 48000 and n 1024, perDecade
        // is 100, x0 is about 37 and bin 10 lies 100 further right.
        const int32_t x0 = truncToPoint(std::log10(static_cast<float>(fs) * (1.0f / sf) / static_cast<float>(n)) * perDecade);
        const float db = dbscale.load(std::memory_order_relaxed);
        // Ten steps of dbscale span 0.9 of the height. With h 300, dbscale 10 and reflevel 20, g
        // is 2.7 points per dB and base is 216, so a level of 20 dB lands at y 270.
        const float g = static_cast<float>(static_cast<double>(h) * 0.9 / (10.0 * static_cast<double>(db)));
        const double base = (100.0 - static_cast<double>(reflevel.load(std::memory_order_relaxed))) *
                            (static_cast<double>(h) * 0.9) / 100.0;
        const double bottom = std::trunc(static_cast<double>(h) * 0.1);
        const double top = std::trunc(static_cast<double>(h) - 1.0);
        const int half = (1 << m) / 2;
        // Bin 0 is left out because its logarithm is not finite.
        for (int j = 1; j < half; ++j) {
            const double level = static_cast<double>(levels_[j] * g) + base;
            // A NaN level (NaN in the block) ends the trace.
            if (std::isnan(level)) break;
            double y = std::trunc(level);
            // Infinite levels are caught here too, so the conversion to a point always gets a
            // finite y.
            if (y < static_cast<double>(h) * 0.1) y = bottom;
            if (y > static_cast<double>(h)) y = top;
            const int32_t x = addPoints(truncToPoint(std::log10(static_cast<float>(j)) * perDecade), x0);
            if (j == 1) {
                trace.moveTo(static_cast<float>(x), static_cast<float>(y));
            } else {
                trace.lineTo(static_cast<float>(x), static_cast<float>(y));
            }
        }
        info.bins = half < static_cast<int>(info.levels.size()) ? half : static_cast<int>(info.levels.size());
        for (int j = 0; j < info.bins; ++j) info.levels[static_cast<std::size_t>(j)] = levels_[j];
        // The highest bin within the shown axis.
        // (bin numbers are clamped before they become integers: the axis may
        // lie far beyond the bins).
        const double binHz = static_cast<double>(fs) / static_cast<double>(n);
        if (binHz > 0.0) {
            const double firstBin = std::ceil(static_cast<double>(sf) / binHz);
            const double lastBin = std::floor(static_cast<double>(ef) / binHz);
            // In the example above a bin is 46.875 Hz wide, giving bins 1 to 426. An axis wholly
            // above the bins gives first = half and last = half - 1, an empty range.
            const int first = static_cast<int>(std::clamp(firstBin, 1.0, static_cast<double>(half)));
            const int last = static_cast<int>(std::clamp(lastBin, 0.0, static_cast<double>(half - 1)));
            info.peak = axis::spectrumPeak(levels_, half, first, last, fs, n);
            // Uses the trace's own scale before its clamping, since the drawn y can no longer tell
            // how far the peak went.
            info.peakClipped = info.peak.found &&
                               static_cast<double>(static_cast<float>(info.peak.db) * g) + base > static_cast<double>(h);
        }
    }
    traceInfo_.publishWritten();
    path.publish();
    needsDisplay();
}

void Speana::network(const float* p, const float* q, int32_t n) {
    ignore.store(1, std::memory_order_release);
    Path& trace = path.building();
    trace.removeAllPoints();
    SpeanaTraceInfo& info = traceInfo_.writing();
    info.kind = SpeanaTraceInfo::Kind::Response;
    // Clamped before the copy, so a negative n copies nothing and a large one stops at
    // kMaxResponsePoints.
    info.count = n < 0 ? 0 : (n > kMaxResponsePoints ? kMaxResponsePoints : n);
    // These come from the latest noteResponsePoint call, so that call has to precede the network
    // call it describes.
    info.index = noteIndex_;
    info.smplrate = noteRate_;
    info.sweeps = sweeps_;
    for (int32_t i = 0; i < info.count; ++i) {
        info.pha[static_cast<std::size_t>(i)] = p[i];
        info.mag[static_cast<std::size_t>(i)] = q[i];
    }
    traceInfo_.publishWritten();
    if (n >= 1) {
        if (n > kMaxResponsePoints) n = kMaxResponsePoints;
        const float w = width.load(std::memory_order_relaxed), h = height.load(std::memory_order_relaxed);
        // Points start at the left edge and the last stops one step short of the right: 100 points
        // on a width of 300 end at x 297.
        const float dx = w / static_cast<float>(n);
        const float s1 = 0.8f * (0.9f * h);
        const float s2 = (0.9f * h) * 0.2f;
        const double h64 = h;
        // A NaN ends only its own curve; the other still starts with its own moveTo, so the two
        // are never joined. Heights are not clamped: with h 300, a magnitude of 0 is drawn at 246
        // and of 1 at 300.
        auto curve = [&](const float* c, float gain, double centre) {
            for (int32_t i = 0; i < n; ++i) {
                const double y = 0.1 * h64 + (static_cast<double>(c[i] * gain) + centre);
                if (std::isnan(y)) break;
                const float x = static_cast<float>(truncToPoint(static_cast<float>(i) * dx));
                if (i == 0) {
                    trace.moveTo(x, static_cast<float>(truncToPoint(y)));
                } else {
                    trace.lineTo(x, static_cast<float>(truncToPoint(y)));
                }
            }
        };
        curve(p, s1, 0.9 * h64 * 5.0 / 10.0);
        curve(q, s2, 0.9 * h64 * 8.0 / 10.0);
    }
    path.publish();
    needsDisplay();
}

void Speana::noteResponsePoint(int32_t index, int32_t smplrate) {
    // A falling index marks a new sweep: 0, 1, 2, 0 counts two. A repeated index stays in the same
    // sweep.
    if (sweeps_ == 0 || index < noteIndex_) ++sweeps_;
    noteIndex_ = index;
    noteRate_ = smplrate;
}

void Speana::but_onAction() { but_on.store(but_on.load() == 0 ? 1 : 0); }

void Speana::reflevelAction(const PopupControl& sender) {
    // A tag without a table entry leaves the old level; a new one takes effect with the next block
    // calcFFT draws.
    if (auto v = popups::kReferenceLevel.valueForTag(sender.selectedTag())) reflevel.store(*v);
}

void Speana::dbscaleAction(const PopupControl& sender) {
    if (auto v = popups::kDbScale.valueForTag(sender.selectedTag())) dbscale.store(*v);
}

}  // namespace scopelab
