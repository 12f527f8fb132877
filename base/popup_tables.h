#pragma once
// The fixed pop-ups of the window and of the views' panels, one table each:
// the tag an item carries, the value it stands for and the title the window
// shows. A tag is a fixed value of its own (the actions read it, and the
// tool's --set takes it), not a position: the rows stand in menu order, which
// is free, and a new choice is one new row with a tag no row has. The
// controller, the views, the window and the headless tool all read these
// tables.
//
// Thread safety: the tables are constant; the lookups only read them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/controls.h"

namespace scopelab {

template <class T>
struct PopupEntry {
    int32_t tag;
    T value;
    std::string_view title;  // UTF-8
};

template <class T>
class PopupTable {
public:
    constexpr explicit PopupTable(std::span<const PopupEntry<T>> entries) : entries_(entries) {}

    constexpr std::span<const PopupEntry<T>> entries() const { return entries_; }
    constexpr std::size_t size() const { return entries_.size(); }
    // The smallest and the largest tag of the table (0 for an empty one).
    constexpr int32_t lowestTag() const {
        int32_t t = entries_.empty() ? 0 : entries_.front().tag;
        for (const PopupEntry<T>& e : entries_) t = e.tag < t ? e.tag : t;
        return t;
    }
    constexpr int32_t highestTag() const {
        int32_t t = entries_.empty() ? 0 : entries_.front().tag;
        for (const PopupEntry<T>& e : entries_) t = e.tag > t ? e.tag : t;
        return t;
    }

    // The value of the item with this tag; nothing for a tag outside the table.
    constexpr std::optional<T> valueForTag(int32_t tag) const {
        for (const PopupEntry<T>& e : entries_)
            if (e.tag == tag) return e.value;
        return std::nullopt;
    }
    // The tag of the item with this value; nothing for a value outside the table.
    constexpr std::optional<int32_t> tagForValue(T value) const {
        for (const PopupEntry<T>& e : entries_)
            if (e.value == value) return e.tag;
        return std::nullopt;
    }
    // The values in menu order.
    std::vector<T> values() const {
        std::vector<T> v;
        for (const PopupEntry<T>& e : entries_) v.push_back(e.value);
        return v;
    }
    // The items of a pop-up control (tag and title).
    std::vector<PopupItem> items() const {
        std::vector<PopupItem> v;
        for (const PopupEntry<T>& e : entries_) v.push_back({std::string(e.title), e.tag});
        return v;
    }

private:
    std::span<const PopupEntry<T>> entries_;
};

namespace popups {

// ---- The window's audio panel.

// Sample rate, Hz.
inline constexpr PopupEntry<int32_t> kSampleRateEntries[] = {
    {1, 48000, "48000 Hz"}, {2, 96000, "96000 Hz"}, {3, 192000, "192000 Hz"}};
inline constexpr PopupTable<int32_t> kSampleRate{kSampleRateEntries};

// Block length, samples.
inline constexpr PopupEntry<int32_t> kBlockLengthEntries[] = {
    {1, 512, "512 samples"}, {2, 1024, "1024 samples"}, {3, 2048, "2048 samples"}};
inline constexpr PopupTable<int32_t> kBlockLength{kBlockLengthEntries};

// Output safety: the slack kept against a late cycle (the card's level).
inline constexpr PopupEntry<int32_t> kOutputSafetyEntries[] = {
    {1, 1, "Low latency"}, {2, 2, "Normal"}, {3, 3, "Safe"}};
inline constexpr PopupTable<int32_t> kOutputSafety{kOutputSafetyEntries};

enum class Source { kSoundCard, kSoundFile };
// The source pop-up's tags: the controller tells the sound card (1) from any
// other tag, which switches to the sound file.
inline constexpr int32_t kSoundCardTag = 1;
inline constexpr int32_t kSoundFileTag = 2;
inline constexpr PopupEntry<Source> kSourceEntries[] = {{kSoundCardTag, Source::kSoundCard, "Sound card"},
                                                        {kSoundFileTag, Source::kSoundFile, "Sound file"}};
inline constexpr PopupTable<Source> kSource{kSourceEntries};

enum class ScopeMode { kTimeTraces, kXY };
inline constexpr PopupEntry<ScopeMode> kOscilloscopeModeEntries[] = {{1, ScopeMode::kTimeTraces, "Time traces"},
                                                                     {2, ScopeMode::kXY, "X\u2013Y"}};
inline constexpr PopupTable<ScopeMode> kOscilloscopeMode{kOscilloscopeModeEntries};

// ---- The oscilloscope's panel.

// Units per division of either channel.
inline constexpr PopupEntry<float> kVerticalScaleEntries[] = {
    {1, 0.1f, "0.1 / div"}, {2, 0.2f, "0.2 / div"}, {3, 0.5f, "0.5 / div"}, {4, 1.0f, "1 / div"}, {5, 2.0f, "2 / div"}};
inline constexpr PopupTable<float> kVerticalScale{kVerticalScaleEntries};

// Milliseconds across the width at 96000 Hz.
inline constexpr PopupEntry<float> kTimeScaleEntries[] = {{1, 0.1f, "0.1 ms"}, {2, 0.2f, "0.2 ms"}, {3, 0.5f, "0.5 ms"},
                                                          {4, 1.0f, "1 ms"},   {5, 2.0f, "2 ms"},   {6, 5.0f, "5 ms"},
                                                          {7, 10.0f, "10 ms"}};
inline constexpr PopupTable<float> kTimeScale{kTimeScaleEntries};

enum class TriggerMode { kFreeRun, kTriggered };
inline constexpr PopupEntry<TriggerMode> kTriggerModeEntries[] = {{1, TriggerMode::kFreeRun, "Free run"},
                                                                  {2, TriggerMode::kTriggered, "Triggered"}};
inline constexpr PopupTable<TriggerMode> kTriggerMode{kTriggerModeEntries};

// ---- The spectrum's panel.

// Reference level (the top line), dB.
inline constexpr PopupEntry<float> kReferenceLevelEntries[] = {
    {1, 20.0f, "20 dB"},          {2, 10.0f, "10 dB"},          {3, 0.0f, "0 dB"},
    {4, -10.0f, "\u221210 dB"},   {5, -20.0f, "\u221220 dB"},   {6, -30.0f, "\u221230 dB"}};
inline constexpr PopupTable<float> kReferenceLevel{kReferenceLevelEntries};

// dB per division.
inline constexpr PopupEntry<float> kDbScaleEntries[] = {{1, 20.0f, "20 dB / div"}, {2, 10.0f, "10 dB / div"},
                                                        {3, 5.0f, "5 dB / div"},   {4, 2.0f, "2 dB / div"},
                                                        {5, 1.0f, "1 dB / div"}};
inline constexpr PopupTable<float> kDbScale{kDbScaleEntries};

}  // namespace popups
}  // namespace scopelab
