#pragma once
// The controls and actions that scopelab-render can set or fire by name
// (--set NAME[=VALUE] before the run, --at K:NAME[=VALUE] during it). One
// registry holds every name; a new control is one more entry in
// registerControls() in render_controls.cpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace scopelab {
class Oscilloscope;
struct WindowControls;
}  // namespace scopelab

namespace scopelab::render {

struct ControlTarget {
    Oscilloscope& controller;
    WindowControls& controls;
};

enum class ValueKind {
    kNone,    // an action: NAME alone
    kText,    // NAME=any text, the empty text included
    kNumber,  // NAME=a finite number within [min, max]
    kTag,     // NAME=a whole number within [min, max]
};

struct ControlEntry {
    std::string name;
    ValueKind kind = ValueKind::kNone;
    double min = 0, max = 0;
    std::string help;
    // Carries the control out; `text` is the value as given, `number` its
    // value for numbers and tags.
    std::function<void(ControlTarget&, const std::string& text, double number)> apply;
    // A further check of the value where min..max does not say it all (a
    // word, a power of two): the one-line reason it is refused, or success.
    std::function<Status(const std::string& text, double number)> check = nullptr;
};

// A checked NAME[=VALUE].
struct ControlAction {
    const ControlEntry* entry = nullptr;
    std::string text;
    double number = 0;

    void applyTo(ControlTarget& target) const { entry->apply(target, text, number); }
};

class ControlRegistry {
public:
    void add(ControlEntry entry);
    const ControlEntry* find(std::string_view name) const;
    // Parses "NAME[=VALUE]"; fails with a one-line message for an unknown
    // name or a value the control does not take.
    Result<ControlAction> parse(std::string_view text) const;
    const std::vector<ControlEntry>& entries() const { return entries_; }

private:
    std::vector<ControlEntry> entries_;
};

// Every name the tool knows.
const ControlRegistry& renderControls();

// "K:NAME[=VALUE]": the action fires after K blocks have run (K = 0: before
// the first block, after every --set).
struct TimedAction {
    int64_t block = 0;
    ControlAction action;
};
// `flag` names the option in the message ("--at", "--at-sweep"); the count
// K is the option's own (blocks, or complete sweeps).
Result<TimedAction> parseTimedAction(std::string_view text, const std::string& flag = "--at");

}  // namespace scopelab::render
