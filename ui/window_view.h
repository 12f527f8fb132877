#pragma once
// A view of the window as one registration: an entry of the window's list
// (windowViewList(), ui/window_view_list.cpp) makes the view, which joins the
// window's view list (so the controller feeds it), and the view then builds
// its widget and the box that holds the widget and its panel. The window puts
// the box in the views column below the oscilloscope and the spectrum, the
// widget in the list its redraw and the View menu's layer switches go over,
// and the view's own switch, when it has one, in the View menu.
//
// Thread safety: GUI thread only; the views themselves follow
// views/view_surface.h and engine/cycle_sinks.h.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "views/live_analyser.h"
#include "views/view_list.h"

class QWidget;

namespace scopelab {

class ViewWidget;

// What a window view may reach of the window.
struct WindowViewContext {
    ViewList& views;                     // the window's views: a view adds itself here
    LiveAnalyser& analyser;              // the analyser the views share
    std::function<void()> keepSettings;  // keeps the analyser's settings in window.ini
};

// The View menu's switch that shows or hides a view's box.
struct ViewSwitch {
    QString text;        // the menu's text; empty: the box is always shown
    QString objectName;  // the action's name
    QString settingsKey; // where window.ini keeps whether the box shows
};

class WindowView {
public:
    virtual ~WindowView() = default;

    // Builds the view's widget and its box (the widget and its panel); once,
    // as the views column is made, after the controller.
    virtual QWidget* buildBox() = 0;
    // The widget buildBox made.
    virtual ViewWidget& widget() = 0;
    // The view's switch in the View menu; none by default.
    virtual ViewSwitch viewSwitch() const { return {}; }

    // The shared analyser was switched on or off, or took new rows.
    enum class AnalyserChange { kSwitched, kRowsCame };
    virtual void analyserChanged(AnalyserChange) {}
};

using WindowViewFactory = std::unique_ptr<WindowView> (*)(WindowViewContext&);

// The factory of a view whose class takes the context in its constructor.
template <class View>
std::unique_ptr<WindowView> makeWindowView(WindowViewContext& context) {
    return std::make_unique<View>(context);
}

// The window's views below the oscilloscope and the spectrum, top to bottom.
std::vector<WindowViewFactory> windowViewList();

}  // namespace scopelab
