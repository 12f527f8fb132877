#pragma once
// Widgets bound to control models: a widget's changes go to its model (and to
// the action it fires); a model changed elsewhere on the GUI thread shows in
// its widget.
//
// Thread safety: GUI thread only. Values the audio thread writes (readouts,
// progress) are not bound here; the window polls them.

#include <QComboBox>
#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <vector>

#include "base/controls.h"
#include "views/view_controls.h"

namespace scopelab::bindings {

// A pop-up with the given items; the model takes the chosen item's tag, then
// `action` runs with the model as its sender.
QComboBox* popup(const std::vector<PopupItem>& items, PopupControl& model,
                 std::function<void(const PopupControl&)> action, const char* name, QWidget* parent);

// A pop-up whose items come from the model (the device menus the cards fill).
QComboBox* deviceMenu(PopupControl& model, const char* name, QWidget* parent);

// A slider of integer steps; the model holds step / stepsPerUnit. `label`, if
// given, shows the value with `decimals` decimals and `suffix`.
QSlider* slider(Qt::Orientation orientation, SliderControl& model, int maximum, float stepsPerUnit,
                QLabel* label, int decimals, const QString& suffix, const char* name, QWidget* parent);

// A circular dial from 0 to 100 that wraps from 100 to 0.
QDial* dial(SliderControl& model, const char* name, QWidget* parent);

// Text fields.
QLineEdit* textField(TextFieldControl& model, const char* name, QWidget* parent);
QLineEdit* numberField(NumberFieldControl& model, const char* name, QWidget* parent);

// A read-only field for text the window polls.
QLineEdit* readout(const char* name, QWidget* parent);

}  // namespace scopelab::bindings
