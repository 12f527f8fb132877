#pragma once
// The drawing scheme both views share: a filled and outlined background
// rectangle, a dashed grid and one trace, in four fixed colours, with the
// `ignore` hand-off and the redraw request; a "dropout" mark in the corner
// for a second after a card counted one; and the redraw every view answers,
// so the places that only carry out redraws hold the views as one list.
//
// Thread safety: the trace is built on the audio thread into a private slot of
// `path` and handed over whole (views/trace_exchange.h); `ignore`, the
// redraw request and the dropout's time are atomics; the background and the
// grid are built at creation and only read afterwards.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "views/painter.h"
#include "views/path.h"
#include "views/trace_exchange.h"

namespace scopelab {

class ViewSurface {
public:
    ViewSurface(std::size_t gridCapacity, std::size_t traceCapacity)
        : scale(gridCapacity), background(8), path(traceCapacity) {}
    virtual ~ViewSurface() = default;
    ViewSurface(const ViewSurface&) = delete;
    ViewSurface& operator=(const ViewSurface&) = delete;

    // Draws the view (GUI thread).
    virtual void drawRect(Painter& painter) = 0;

    // True once after each redraw request (the toolkit's "needs display").
    bool takeRedrawRequest() { return redrawRequested_.exchange(false, std::memory_order_acq_rel); }
    bool redrawRequested() const { return redrawRequested_.load(std::memory_order_acquire); }

    // 1 while the view is drawn or while a new trace waits to be drawn.
    std::atomic<uint8_t> ignore{0};
    const Colour borderColor{0.25f, 0.2f, 0.1f, 1.0f};
    const Colour scaleColor{0.15f, 0.2f, 0.2f, 0.5f};
    const Colour waveformColor{0.0f, 1.0f, 0.1f, 1.0f};
    const Colour backgroundColor{0.3f, 0.5f, 0.5f, 1.0f};
    static constexpr DashPattern kGridDash{{2.0f, 1.0f}, 2, 0.0f};
    static constexpr double kDropoutMarkSeconds = 1.0;
    static constexpr const char* kDropoutMark = "dropout";

    // Audio thread: a card counted a dropout now.
    void markDropout() {
        dropoutAt_.store(steadyNanoseconds(), std::memory_order_relaxed);
        needsDisplay();
    }
    // True while the dropout mark shows.
    bool dropoutShown() const {
        const int64_t at = dropoutAt_.load(std::memory_order_relaxed);
        return at != 0 && static_cast<double>(steadyNanoseconds() - at) * 1e-9 < kDropoutMarkSeconds;
    }

    Path scale;       // the dashed grid
    Path background;  // one rectangle equal to the bounds at creation
    TraceExchange path;

protected:
    void needsDisplay() { redrawRequested_.store(true, std::memory_order_release); }
    // The redraw's layers, in order: background filled and outlined, grid,
    // trace; `ignore` is 1 throughout and 0 afterwards.
    void paintLayers(Painter& painter) {
        ignore.store(1, std::memory_order_release);
        // The background, its outline and the grid never change.
        painter.unchanging(reinterpret_cast<uintptr_t>(this), [this](Painter& p) {
            p.fill(background, backgroundColor);
            p.stroke(background, borderColor, nullptr);
            p.stroke(scale, scaleColor, &kGridDash);
        });
        painter.stroke(path.acquire(), waveformColor, nullptr);
        // The mark, and redraws while it shows so that it goes again.
        if (dropoutShown()) {
            painter.text(6.0f, 6.0f, kDropoutMark);  // the lower-left corner
            needsDisplay();
        }
        ignore.store(0, std::memory_order_release);
    }

private:
    static int64_t steadyNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<bool> redrawRequested_{false};
    std::atomic<int64_t> dropoutAt_{0};
};

// Carries out the redraw each view asked for, in the order given (GUI thread).
inline void drawRequestedViews(std::span<ViewSurface* const> views, Painter& painter) {
    for (ViewSurface* view : views)
        if (view->takeRedrawRequest()) view->drawRect(painter);
}

}  // namespace scopelab
