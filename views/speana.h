#pragma once
// The spectrum-analyser view: the windowed FFT of the spa buffer in decibels
// against a logarithmic frequency axis from `startf` to `stopf`, or the phase
// and magnitude curves of a frequency-response measurement.
//
// Thread safety: calcFFT and network run on the audio thread (they never wait,
// allocate, plan or do I/O), drawRect, setFrameSize and the actions on the GUI
// thread. The trace is built into a private slot of `path` and handed over
// whole (views/trace_exchange.h); `ignore`, `width`, `height`, the switches and
// the levels are atomics; the audio thread reads `startf` and `stopf` through
// their atomic numbers.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/snapshot_exchange.h"
#include "engine/cycle_sinks.h"
#include "views/axis_numbers.h"
#include "views/painter.h"
#include "views/path.h"
#include "views/spectrum_transform.h"
#include "views/trace_exchange.h"
#include "views/view_surface.h"
#include "views/view_controls.h"

namespace scopelab {

// What the readable layer needs to know about the trace last built, handed
// over beside it: which kind it is, the spectrum's axis and peak, or the
// response's points, where the sweep stands and at which rate.
struct SpeanaTraceInfo {
    enum class Kind : uint8_t { None, Spectrum, Response };
    Kind kind = Kind::None;
    // Spectrum
    float startHz = 0, stopHz = 0;  // the axis as the trace was built
    bool mapped = false;            // false when Stop is not above Start
    bool transformed = false;       // false for a block too short to transform
    int32_t fs = 0, n = 0;          // rate and data length: bin j is j * fs / n hertz
    int32_t bins = 0;               // levels[1 .. bins - 1] hold the bins drawn
    float reflevel = 0, dbscale = 10;
    std::array<float, 1024> levels{};  // dB of each bin
    axis::Peak peak;
    bool peakClipped = false;       // the peak is drawn on the top clamp
    // Response
    int32_t count = 0;      // points in each curve
    int32_t index = -1;     // the point last measured, or -1
    int32_t smplrate = 0;   // the rate of the sweep
    int64_t sweeps = 0;     // sweeps begun since the view was made
    std::array<float, 512> pha{}, mag{};
};

class Speana : public ViewSurface, public SpectrumSink {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 320;
    // Response curves hold at most this many points each.
    static constexpr int32_t kMaxResponsePoints = 512;

    explicit Speana(const Rect& frame = Rect{0, 0, kDefaultWidth, kDefaultHeight});
    ~Speana() override = default;

    Speana(const Speana&) = delete;
    Speana& operator=(const Speana&) = delete;

    // ---- Data (audio thread)
    // The spectrum of `re` (the second array is not read).
    void calcFFT(const float* re, const float* im, int32_t dataLength, int32_t smplrate) override;
    // A response curve of `count` points: phases in turns, log magnitudes.
    void network(const float* pha, const float* mag, int32_t count) override;
    void dropout() override { markDropout(); }
    // Where the sweep stands, told by the measurement before each network():
    // the index of the point just computed and the rate.
    void noteResponsePoint(int32_t index, int32_t smplrate) override;

    // ---- Redraw (GUI thread)
    void drawRect(Painter& painter) override;
    // The view's current size; drawRect takes it over into bounds, width, height.
    void setFrameSize(double w, double h) {
        frameWidth_ = w;
        frameHeight_ = h;
    }

    // ---- Actions of the panel (GUI thread). A tag outside the table changes nothing.
    void but_onAction();                               // toggles `but_on`
    void reflevelAction(const PopupControl& sender);   // 20 10 0 -10 -20 -30 dB
    void dbscaleAction(const PopupControl& sender);    // 20 10 5 2 1 dB per division

    // ---- Fields
    Rect bounds;  // GUI thread; the audio thread uses width and height
    std::atomic<float> width, height;
    std::atomic<int32_t> but_on{0};
    std::atomic<float> reflevel{0.0f};
    std::atomic<float> dbscale{0.0f};

    // The panel, and the view's references to its frequency fields.
    SpeanaControls controls;
    NumberFieldControl *startf, *stopf;

    // The values of the vertical grid lines, left to right.
    static constexpr int kGridLineCount = 39;
    static const float kGridValues[kGridLineCount];

    // GUI side: the description of the newest trace (one reader thread). It
    // is handed over beside the trace, not with it: for one redraw it may
    // describe the trace after the one painted.
    const SpeanaTraceInfo& acquireTraceInfo() { return traceInfo_.acquire(); }
    // GUI side: the description the last acquireTraceInfo() returned.
    const SpeanaTraceInfo& acquiredTraceInfo() const { return traceInfo_.acquired(); }

private:
    SnapshotExchange<SpeanaTraceInfo> traceInfo_;
    int32_t noteIndex_ = -1, noteRate_ = 0;  // audio thread
    int64_t sweeps_ = 0;                     // audio thread

    SpectrumTransform transform_;
    float levels_[1 << SpectrumTransform::kMaxLog2] = {};
    double frameWidth_, frameHeight_;
};

}  // namespace scopelab
