#pragma once
// A front end's views as one list, in the order it shows and redraws them:
// each view as the surface it draws and, when the cycle feeds it, as the sink
// it is fed through. The places that only pass the views on take them from
// here (the controller the sinks, the redraw loops the surfaces), so a new
// view is one entry of the list: `make` creates a view the list then owns.
//
// Thread safety: made and read on the GUI thread; the views it names follow
// views/view_surface.h and engine/cycle_sinks.h.

#include <memory>
#include <span>
#include <type_traits>
#include <utility>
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

    // Creates a view from `args`, owned by the list, and adds it at the end.
    template <class View, class... Args>
    View& make(Args&&... args) {
        auto view = std::make_shared<View>(std::forward<Args>(args)...);
        owned_.push_back(view);
        add(*view);
        return *view;
    }

    // The first view of the list that is a `View`, or null.
    template <class View>
    View* find() const {
        for (ViewSurface* s : surfaces_)
            if (auto* v = dynamic_cast<View*>(s)) return v;
        for (ViewSink* s : sinks_)
            if (auto* v = dynamic_cast<View*>(s)) return v;
        return nullptr;
    }

    // The views as the redraw loops see them (drawRequestedViews).
    std::span<ViewSurface* const> surfaces() const { return surfaces_; }
    // The views the cycle feeds, for the controller.
    const std::vector<ViewSink*>& sinks() const { return sinks_; }

private:
    std::vector<ViewSurface*> surfaces_;
    std::vector<ViewSink*> sinks_;
    std::vector<std::shared_ptr<void>> owned_;  // the views `make` created
};

}  // namespace scopelab
