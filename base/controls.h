#pragma once
// Control models: the state of the window's controls, owned by the window (or by
// the headless tool) and referred to by the controller.
//
// Thread safety: the values that the block cycle reads or writes on the audio
// thread (slider values, pop-up tags, on/off state, progress, readouts) are
// atomics, so reading or writing them there is race-free and wait-free. Text
// models (text fields, the script text view) and pop-up item lists belong to the
// GUI thread alone; the audio thread never touches them (checked by role, see
// base/contracts.h: never from inside the block cycle).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/contracts.h"

namespace scopelab {

// Optional change listener, called on the thread that changed the value.
class ChangeNotifier {
public:
    void setOnChange(std::function<void()> listener) { onChange_ = std::move(listener); }

protected:
    void notify() const {
        if (onChange_) onChange_();
    }

private:
    std::function<void()> onChange_;
};

class SliderControl : public ChangeNotifier {
public:
    explicit SliderControl(float initial = 0.0f) : value_(initial) {}
    float floatValue() const { return value_.load(std::memory_order_relaxed); }
    void setFloatValue(float v) {
        value_.store(v, std::memory_order_relaxed);
        notify();
    }

private:
    std::atomic<float> value_;
};

struct PopupItem {
    std::string title;
    int32_t tag = 0;
};

class PopupControl : public ChangeNotifier {
public:
    explicit PopupControl(int32_t initialTag = 0) : tag_(initialTag) {}
    int32_t selectedTag() const { return tag_.load(std::memory_order_relaxed); }
    void selectTag(int32_t tag) {
        tag_.store(tag, std::memory_order_relaxed);
        notify();
        if (onSelect_) onSelect_();
    }
    // Sets the selection without telling the serving card (GUI thread).
    void showTag(int32_t tag) {
        tag_.store(tag, std::memory_order_relaxed);
        notify();
    }
    // The card that serves a device menu hears every selection here (GUI thread).
    void setOnSelect(std::function<void()> listener) { onSelect_ = std::move(listener); }
    // Item list: GUI thread only (device menus are filled by the cards).
    const std::vector<PopupItem>& items() const {
        contracts::requireOutsideBlockCycle("a pop-up's item list belongs to the GUI side");
        return items_;
    }
    void setItems(std::vector<PopupItem> items) {
        contracts::requireOutsideBlockCycle("a pop-up's item list belongs to the GUI side");
        items_ = std::move(items);
        notify();
    }

private:
    std::atomic<int32_t> tag_;
    std::vector<PopupItem> items_;
    std::function<void()> onSelect_;
};

// A one-line text field. GUI thread only.
class TextFieldControl : public ChangeNotifier {
public:
    explicit TextFieldControl(std::string initial = {}) : text_(std::move(initial)) {}
    const std::string& stringValue() const {
        contracts::requireOutsideBlockCycle("a text field belongs to the GUI side");
        return text_;
    }
    void setStringValue(std::string text) {
        contracts::requireOutsideBlockCycle("a text field belongs to the GUI side");
        text_ = std::move(text);
        notify();
    }

private:
    std::string text_;
};

// The multi-line script text view. GUI thread only.
class TextViewControl : public ChangeNotifier {
public:
    const std::string& string() const {
        contracts::requireOutsideBlockCycle("the script text belongs to the GUI side");
        return text_;
    }
    void setString(std::string text) {
        contracts::requireOutsideBlockCycle("the script text belongs to the GUI side");
        text_ = std::move(text);
        notify();
    }

private:
    std::string text_;
};

// A readout text field whose text is a float formatted with "%f". The cycle
// stores the float on the audio thread; the text is made on demand where it is
// shown, so the audio thread never formats or allocates.
class ReadoutField {
public:
    float floatValue() const { return value_.load(std::memory_order_relaxed); }
    void setFloatValue(float v) {
        value_.store(v, std::memory_order_relaxed);
        updates_.fetch_add(1, std::memory_order_release);
    }
    // Counts the stores, so a window can tell whether anything new arrived.
    uint64_t updateCount() const { return updates_.load(std::memory_order_acquire); }
    std::string stringValue() const;

private:
    std::atomic<float> value_{0.0f};
    std::atomic<uint64_t> updates_{0};
};

// An on/off button.
class ToggleControl : public ChangeNotifier {
public:
    bool isOn() const { return on_.load(std::memory_order_relaxed); }
    void setOn(bool on) {
        on_.store(on, std::memory_order_relaxed);
        notify();
    }

private:
    std::atomic<bool> on_{false};
};

// A progress bar; set from the audio thread, shown by the GUI thread.
class ProgressControl {
public:
    double doubleValue() const { return value_.load(std::memory_order_relaxed); }
    void setDoubleValue(double v) { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<double> value_{0.0};
};

}  // namespace scopelab
