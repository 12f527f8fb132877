#pragma once
// The oscilloscope view: two time traces of the ch1 and ch2 buffers against a
// dashed grid of 8 by 10 divisions, or one channel against the other (X-Y).
//
// Thread safety: oscillo and xyscope run on the audio thread (they never wait,
// allocate or do I/O), drawRect and the actions on the GUI thread. The trace is
// built into a private slot of `path` and handed over whole (views/
// trace_exchange.h); `ignore`, the switches and the scales are atomics; the
// dials and readouts are the atomics of views/view_controls.h; the traces'
// measurements go beside the trace through a triple buffer of their own, read
// by one GUI-side thread. savewavefile
// runs on the audio thread and hands each line to the waveform sink.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/cycle_sinks.h"
#include "views/painter.h"
#include "base/snapshot_exchange.h"
#include "views/path.h"
#include "views/scope_measures.h"
#include "views/trace_exchange.h"
#include "views/view_surface.h"
#include "views/view_controls.h"

namespace scopelab {

// The measurements of the two time traces last built, over the samples the
// view's width shows (none in X-Y mode).
struct ScopeMeasures {
    bool timeTraces = false;
    scope::TraceMeasures trace[2];
};

// The cycle's scope sink, and the line sink of the waveform export, whose
// lines it passes on to the waveform file (export/waveform_file.h).
class Display : public ViewSurface, public ScopeSink, public LineSink {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 320;
    // The longest block a trace holds: longer blocks are cut short.
    static constexpr int32_t kMaxSamples = 2500;

    explicit Display(const Rect& frame = Rect{0, 0, kDefaultWidth, kDefaultHeight});
    ~Display() override = default;

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // ---- Data (audio thread)
    // Time traces of two channels.
    void oscillo(const float* a, const float* b, int32_t count) override;
    // One channel against the other.
    void xyscope(const float* a, const float* b, int32_t count) override;
    void dropout() override { markDropout(); }
    // One line of the waveform file; "clr" empties it.
    virtual void savewavefile(std::string_view line) {
        if (waveformSink_) waveformSink_->submit(line);
    }
    void setWaveformSink(LineSink* sink) { waveformSink_ = sink; }
    // The export's lines, handed on as savewavefile does.
    void submit(std::string_view line) override { savewavefile(line); }
    void endOfExport() override {
        if (waveformSink_) waveformSink_->endOfExport();
    }

    // ---- Redraw (GUI thread)
    void drawRect(Painter& painter) override;
    // GUI side (one reader thread): the measurements of the newest trace,
    // handed over beside it (for one redraw they may be of the next trace).
    const ScopeMeasures& acquireMeasures() { return measures_.acquire(); }
    const ScopeMeasures& acquiredMeasures() const { return measures_.acquired(); }

    // ---- Actions of the panel (GUI thread). A tag outside the table changes nothing.
    void but_onAction();                                // toggles `buton`
    void ch1_scaleAction(const PopupControl& sender);   // 0.1 0.2 0.5 1 2
    void ch2_scaleAction(const PopupControl& sender);
    void timescaleAction(const PopupControl& sender);   // 0.1 0.2 0.5 1 2 5 10 ms
    void trigmodeAction(const PopupControl& sender);    // free run, triggered

    // ---- Fields
    const Rect bounds;
    const float width, height;
    std::atomic<int32_t> buton{0};
    std::atomic<int32_t> buttrig{0};
    std::atomic<float> ch1_scale{0.0f}, ch2_scale{0.0f}, tscale{0.0f};

    // The panel, and the view's references to its dials and readouts.
    OscilloControls controls;
    SliderControl *dial3, *dial4, *dial6;
    DialReadout *ch1offset, *ch2offset, *trigvolt;

    // The level a dial sets (v/10 up to position 50, (v - 100)/10 above), as
    // its readout will show it once the next block is drawn.
    static float dialLevel(const SliderControl& dial);

private:
    float updateReadout(const SliderControl& dial, DialReadout& readout);

    LineSink* waveformSink_ = nullptr;
    SnapshotExchange<ScopeMeasures> measures_;
};

}  // namespace scopelab
