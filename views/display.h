#pragma once
// The oscilloscope view: two time traces of the ch1 and ch2 buffers against a
// dashed grid of 8 by 10 divisions, or one channel against the other (X-Y).
//
// Thread safety: oscillo and xyscope run on the audio thread (they never wait,
// allocate or do I/O), drawRect and the actions on the GUI thread. The trace is
// built into a private slot of `path` and handed over whole (views/
// trace_exchange.h); `ignore`, the switches and the scales are atomics; the
// dials and readouts are the atomics of views/view_controls.h. savewavefile
// runs on the audio thread and hands each line to the waveform sink.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "views/painter.h"
#include "views/path.h"
#include "views/trace_exchange.h"
#include "views/view_controls.h"

namespace scopelab {

// Where the waveform export's lines go (export/waveform_file.h).
class LineSink {
public:
    virtual ~LineSink() = default;
    // Called on the audio thread: must not wait, allocate or do I/O.
    virtual void submit(std::string_view line) = 0;
};

class Display {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 320;
    // The longest block a trace holds: longer blocks are cut short.
    static constexpr int32_t kMaxSamples = 2500;

    explicit Display(const Rect& frame = Rect{0, 0, kDefaultWidth, kDefaultHeight});
    virtual ~Display() = default;

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // ---- Data (audio thread)
    // Time traces of two channels.
    virtual void oscillo(const float* a, const float* b, int32_t count);
    // One channel against the other.
    virtual void xyscope(const float* a, const float* b, int32_t count);
    // One line of the waveform file; "clr" empties it.
    virtual void savewavefile(std::string_view line) {
        if (waveformSink_) waveformSink_->submit(line);
    }
    void setWaveformSink(LineSink* sink) { waveformSink_ = sink; }

    // ---- Redraw (GUI thread)
    void drawRect(Painter& painter);
    // True once after each redraw request (the toolkit's "needs display").
    bool takeRedrawRequest() { return redrawRequested_.exchange(false, std::memory_order_acq_rel); }
    bool redrawRequested() const { return redrawRequested_.load(std::memory_order_acquire); }

    // ---- Actions of the panel (GUI thread). A tag outside the table changes nothing.
    void but_onAction();                                // toggles `buton`
    void ch1_scaleAction(const PopupControl& sender);   // 0.1 0.2 0.5 1 2
    void ch2_scaleAction(const PopupControl& sender);
    void timescaleAction(const PopupControl& sender);   // 0.1 0.2 0.5 1 2 5 10 ms
    void trigmodeAction(const PopupControl& sender);    // free run, triggered

    // ---- Fields
    const Rect bounds;
    const float width, height;
    std::atomic<uint8_t> ignore{0};
    std::atomic<int32_t> buton{0};
    std::atomic<int32_t> buttrig{0};
    std::atomic<float> ch1_scale{0.0f}, ch2_scale{0.0f}, tscale{0.0f};
    const Colour borderColor{0.25f, 0.2f, 0.1f, 1.0f};
    const Colour scaleColor{0.15f, 0.2f, 0.2f, 0.5f};
    const Colour waveformColor{0.0f, 1.0f, 0.1f, 1.0f};
    const Colour backgroundColor{0.3f, 0.5f, 0.5f, 1.0f};
    static constexpr DashPattern kGridDash{{2.0f, 1.0f}, 2, 0.0f};
    Path scale;
    Path background;
    TraceExchange path;

    // The panel, and the view's references to its dials and readouts.
    OscilloControls controls;
    SliderControl *dial3, *dial4, *dial6;
    DialReadout *ch1offset, *ch2offset, *trigvolt;

private:
    void needsDisplay() { redrawRequested_.store(true, std::memory_order_release); }
    float updateReadout(const SliderControl& dial, DialReadout& readout);

    std::atomic<bool> redrawRequested_{false};
    LineSink* waveformSink_ = nullptr;
};

}  // namespace scopelab
