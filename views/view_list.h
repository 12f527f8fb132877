#pragma once
// A front end's views as one list, in the order it shows and redraws them:
// each view as the surface it draws and, when the cycle feeds it, as the sink
// it is fed through. The places that only pass the views on take them from
// here (the controller the sinks, the redraw loops the surfaces), so a new
// view is one entry of the list.
//
// Thread safety: made and read on the GUI thread; the views it names follow
// views/view_surface.h and engine/cycle_sinks.h.

#include <span>
#include <type_traits>
#include <vector>

#include "engine/cycle_sinks.h"
#include "views/view_surface.h"

namespace scopelab {

class ViewList {
public:
    template <class... Views>
    explicit ViewList(Views&... views) {
        (add(views), ...);
    }

    // Adds `view` at the end: drawn as a surface when it is one, and fed by
    // the cycle when it is a sink (the analyser is a sink only: the views
    // that show it read it).
    template <class View>
    void add(View& view) {
        static_assert(std::is_base_of_v<ViewSurface, View> || std::is_base_of_v<ViewSink, View>,
                      "a view draws itself as a ViewSurface or is fed as a ViewSink");
        if constexpr (std::is_base_of_v<ViewSurface, View>) surfaces_.push_back(&view);
        if constexpr (std::is_base_of_v<ViewSink, View>) sinks_.push_back(&view);
    }

    // The views as the redraw loops see them (drawRequestedViews).
    std::span<ViewSurface* const> surfaces() const { return surfaces_; }
    // The views the cycle feeds, for the controller.
    const std::vector<ViewSink*>& sinks() const { return sinks_; }

private:
    std::vector<ViewSurface*> surfaces_;
    std::vector<ViewSink*> sinks_;
};

}  // namespace scopelab
