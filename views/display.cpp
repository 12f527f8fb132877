/*
 * Turns blocks of two channels into polylines that the GUI thread paints. The audio-thread entry
 * points, oscillo and xyscope, fill the building slot of `path`, then publish the measurements and
 * after them the path. Dials, switches and scales set by the GUI actions are read afresh by each
 * oscillo call. While `ignore` is 1, oscillo drops its block.
 */
#include "views/display.h"

#include <cmath>

#include "base/number_text.h"
#include "base/popup_tables.h"
#include "views/point_math.h"

namespace scopelab {
namespace {

// The dial's integer position, 0 to 100 (positions outside are taken as the
// nearer end; NaN as 0).
int32_t dialPosition(const SliderControl& dial) {
    // The range tests come before the cast because converting NaN or an out-of-range float to an
    // integer is undefined; the negated comparison is what catches NaN.
    const float v = dial.floatValue();
    if (!(v >= 0.0f)) return 0;
    if (v >= 100.0f) return 100;
    return static_cast<int32_t>(v);
}

// One polyline from x = trunc(i * dx) and y = trunc(s[i] * g + base). The
// polyline ends before a NaN sample: it has no place on the screen.
void addTimeTrace(Path& path, const float* s, int32_t count, float dx, float g, float base) {
    // Each trace starts with its own moveTo, so the second channel is not joined to the end of the
    // first.
    for (int32_t i = 0; i < count; ++i) {
        const float y = s[i] * g + base;
        if (std::isnan(y)) break;
        const float x = static_cast<float>(truncToPoint(static_cast<float>(i) * dx));
        const float yy = static_cast<float>(truncToPoint(y));
        if (i == 0) {
            path.moveTo(x, yy);
        } else {
            path.lineTo(x, yy);
        }
    }
}

}  // namespace

// The capacity of 2 * kMaxSamples covers both builders: two time traces of 2500 points, or one X-Y
// trace of 5000.
Display::Display(const Rect& frame)
    : ViewSurface(64, 2 * static_cast<std::size_t>(kMaxSamples)),
      bounds{0, 0, frame.width, frame.height},
      width(static_cast<float>(frame.width)),
      height(static_cast<float>(frame.height)),
      dial3(&controls.dial3),
      dial4(&controls.dial4),
      dial6(&controls.dial6),
      ch1offset(&controls.ch1offset),
      ch2offset(&controls.ch2offset),
      trigvolt(&controls.trigvolt) {
    background.appendRect(bounds);
    // The half unit centres a line on a row of units: at height 320 the lines lie at 40.5, 80.5
    // and so on.
    for (int i = 1; i <= 7; ++i) {
        const float y = std::trunc(static_cast<float>(i) * (height * 0.125f)) + 0.5f;
        scale.moveTo(0.0f, y);
        scale.lineTo(width, y);
    }
    for (int i = 1; i <= 9; ++i) {
        const float x = std::trunc(static_cast<float>(i) * (width / 10.0f)) + 0.5f;
        scale.moveTo(x, 0.0f);
        scale.lineTo(x, height);
    }
}

void Display::drawRect(Painter& painter) {
    paintLayers(painter);
    measures_.acquire();
}

// Position 50 gives 5.0, 51 gives -4.9 and 100 gives 0, so the sign flips just past the middle.
float Display::dialLevel(const SliderControl& dial) {
    const int32_t v = dialPosition(dial);
    return v <= 50 ? static_cast<float>(v) * 5.0f / 50.0f : static_cast<float>(v - 100) * 5.0f / 50.0f;
}

float Display::updateReadout(const SliderControl& dial, DialReadout& readout) {
    const float o = dialLevel(dial);
    char text[16];
    const std::size_t n = formatFixed(o, 1, 2, text, sizeof text);  // "%2.1f"
    readout.setStringValue(std::string_view(text, n));
    return readout.floatValue();
}

void Display::oscillo(const float* a, const float* b, int32_t count) {
    if (count < 1 || ignore.load(std::memory_order_acquire) == 1) return;
    // Zero stands for a scale not chosen yet. It must be replaced before the divisions below,
    // where it would give infinite gains or spacing.
    if (ch1_scale.load(std::memory_order_relaxed) == 0.0f) ch1_scale.store(0.1f, std::memory_order_relaxed);
    if (ch2_scale.load(std::memory_order_relaxed) == 0.0f) ch2_scale.store(0.1f, std::memory_order_relaxed);
    if (tscale.load(std::memory_order_relaxed) == 0.0f) tscale.store(1.0f, std::memory_order_relaxed);

    // Done before the `buton` test, so the readouts follow the dials even while the trace is held.
    updateReadout(*dial3, *ch1offset);
    updateReadout(*dial4, *ch2offset);
    updateReadout(*dial6, *trigvolt);
    const float level = trigvolt->floatValue();
    const float o1 = ch1offset->floatValue();
    const float o2 = ch2offset->floatValue();

    if (buton.load(std::memory_order_relaxed) == 1) return;

    // Triggered, the trace starts 30 samples before the first sample, from index 1 on, where
    // either channel is beyond the level: k = 100 gives s = 70, k = 12 gives 0. Without such a
    // sample the previous trace stays.
    int32_t s = 0;
    if (buttrig.load(std::memory_order_relaxed) == 1) {
        int32_t k = 1;
        for (; k < count; ++k) {
            if (level >= 0.0f ? (a[k] > level || b[k] > level) : (a[k] < level || b[k] < level)) break;
        }
        if (k >= count) return;
        s = k - 30 < 0 ? 0 : k - 30;
    }

    // Raised only after the last early return; a return below this would leave the flag up with no
    // new trace.
    ignore.store(1, std::memory_order_release);
    // A division is an eighth of the height: at height 320 and scale 0.1 the gain is 400, so an
    // offset of 0.2 moves the trace 80 units.
    const float d = height * 0.125f;
    const float g1 = d / ch1_scale.load(std::memory_order_relaxed);
    const float g2 = d / ch2_scale.load(std::memory_order_relaxed);
    Path& trace = path.building();
    trace.removeAllPoints();
    // The width spans `tscale` milliseconds at 96000 samples a second: 1 ms gives 96 steps, 6.25
    // units each at width 600.
    const float seconds = static_cast<float>(static_cast<double>(tscale.load(std::memory_order_relaxed)) * 0.001);
    const int32_t across = truncToPoint(seconds * 96000.0f);
    const float dx = width / static_cast<float>(across);
    const int32_t shown = count - s > kMaxSamples ? kMaxSamples : count - s;
    addTimeTrace(trace, a + s, shown, dx, g1, height * 0.5f + o1 * g1);
    addTimeTrace(trace, b + s, shown, dx, g2, height * 0.5f + o2 * g2);
    // The samples inside the width: x = i * dx up to the right edge.
    const int64_t inside = static_cast<int64_t>(across) + 1;
    // For 96 steps that is 97 samples, the last on the right edge. The sum is 64-bit so that
    // adding one cannot overflow.
    const int32_t visible = shown < inside ? shown : static_cast<int32_t>(inside);
    ScopeMeasures& m = measures_.writing();
    m.timeTraces = true;
    m.trace[0] = scope::measureTrace(a + s, visible, shown);
    m.trace[1] = scope::measureTrace(b + s, visible, shown);
    measures_.publishWritten();
    path.publish();
    needsDisplay();
}

// Both axes use half the height as gain, so equal amplitudes draw equally long. A count of zero
// publishes an empty trace.
void Display::xyscope(const float* a, const float* b, int32_t count) {
    Path& trace = path.building();
    trace.removeAllPoints();
    const int32_t shown = count > 2 * kMaxSamples ? 2 * kMaxSamples : count;
    for (int32_t i = 0; i < shown; ++i) {
        const float x = a[i] * (height * 0.5f) + width * 0.5f;
        const float y = b[i] * (height * 0.5f) + height * 0.5f;
        if (std::isnan(x) || std::isnan(y)) break;
        if (i == 0) {
            trace.moveTo(clampToIntRange(x), clampToIntRange(y));
        } else {
            trace.lineTo(clampToIntRange(x), clampToIntRange(y));
        }
    }
    // The slot may hold an older time trace's numbers, so it is reset whole.
    ScopeMeasures& m = measures_.writing();
    m = ScopeMeasures{};
    measures_.publishWritten();
    path.publish();
    needsDisplay();
}

void Display::but_onAction() { buton.store(buton.load() == 0 ? 1 : 0); }

void Display::ch1_scaleAction(const PopupControl& sender) {
    if (auto v = popups::kVerticalScale.valueForTag(sender.selectedTag())) ch1_scale.store(*v);
}

void Display::ch2_scaleAction(const PopupControl& sender) {
    if (auto v = popups::kVerticalScale.valueForTag(sender.selectedTag())) ch2_scale.store(*v);
}

void Display::timescaleAction(const PopupControl& sender) {
    if (auto v = popups::kTimeScale.valueForTag(sender.selectedTag())) tscale.store(*v);
}

void Display::trigmodeAction(const PopupControl& sender) {
    if (auto mode = popups::kTriggerMode.valueForTag(sender.selectedTag()))
        buttrig.store(*mode == popups::TriggerMode::kTriggered ? 1 : 0);
}

}  // namespace scopelab
