#pragma once
// Control models of the views' panels: the oscilloscope's dials, readouts,
// pop-ups and hold button, and the spectrum's frequency fields, pop-ups and
// hold button. The views own one set each; the window binds its widgets to them.
//
// Thread safety: dial values, pop-up tags and toggles are atomics (see
// base/controls.h). A DialReadout's text is written on the audio thread and read
// on the GUI thread as one lock-free atomic of eight bytes. A NumberField's text
// belongs to the GUI thread; its number is an atomic that the audio thread reads.

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/controls.h"
#include "base/number_text.h"

namespace scopelab {

// A short read-only text field written by the audio thread.
class DialReadout {
public:
    explicit DialReadout(std::string_view initial = {}) { setStringValue(initial); }
    static constexpr std::size_t kCapacity = 7;
    // Stores up to kCapacity characters of `text`.
    void setStringValue(std::string_view text);
    std::string stringValue() const;
    // The number the text shows (leadingNumber of the text, base/number_text.h);
    // no allocation.
    float floatValue() const;

private:
    // Aligned as a 64-bit word, so every compiler makes its atomic loads and
    // stores single instructions (clang calls libatomic for a struct aligned
    // to its bytes).
    struct alignas(uint64_t) Text {
        std::array<char, kCapacity> chars;
        uint8_t length;
    };
    static_assert(sizeof(Text) == sizeof(uint64_t));
    static_assert(std::atomic<Text>::is_always_lock_free);
    std::atomic<Text> text_{Text{{}, 0}};
};

// A text field whose number the audio thread uses.
class NumberFieldControl : public ChangeNotifier {
public:
    explicit NumberFieldControl(std::string initial = {}) { setStringValue(std::move(initial)); }
    // GUI thread only.
    const std::string& stringValue() const { return text_; }
    void setStringValue(std::string text) {
        text_ = std::move(text);
        number_.store(leadingNumber(text_), std::memory_order_relaxed);
        notify();
    }
    // Any thread.
    float floatValue() const { return number_.load(std::memory_order_relaxed); }

private:
    std::string text_;
    std::atomic<float> number_{0.0f};
};

// The oscilloscope's panel. The menus' initial tags show the values the view
// falls back to until a choice is made.
struct OscilloControls {
    SliderControl dial3, dial4, dial6;        // 0 to 100, wrapping
    DialReadout ch1offset{"0.0"}, ch2offset{"0.0"}, trigvolt{"0.0"};
    PopupControl ch1ScaleMenu{1}, ch2ScaleMenu{1}, timescaleMenu{4}, trigmodeMenu{1};
    ToggleControl holdButton;
};

// The spectrum's panel.
struct SpeanaControls {
    NumberFieldControl startf{"10"}, stopf{"100000"};
    PopupControl reflevelMenu{3}, dbscaleMenu{2};
    ToggleControl holdButton;
};

}  // namespace scopelab
