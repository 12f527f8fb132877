/*
 * Keeps the table of named controls and turns "NAME" or "NAME=VALUE" into an action tied to its
 * table entry. Parsing finds the entry, tests the value against its kind, range and own check, and
 * changes nothing; the entry's action does the work later, on the ControlTarget it is given. A
 * timed action is the same text with a count and a colon in front. The table is filled once, on
 * first use, and stays constant from then on, which the entry pointers held by parsed actions
 * depend on.
 */
#include "tools/render_controls.h"

#include <cmath>

#include "app/example_actions.h"
#include "app/oscilloscope.h"
#include "base/number_text.h"
#include "base/popup_tables.h"
#include "tools/popup_help.h"
#include "tools/render_analyser_controls.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab::render {
namespace {

// Gives a value only for a text that reads as one finite number; every other outcome becomes
// nullopt, and parse words the error.
std::optional<double> parseNumber(std::string_view text) {
    double v = 0;
    if (readWholeNumber(text, v) != WholeNumber::kFinite) return std::nullopt;
    return v;
}

// Worded to follow "expected a number" in parse's message: limits 0 and 100 give "0 to 100".
std::string range(const ControlEntry& s) {
    return generalText(s.min) + " to " + generalText(s.max);
}

// `slider` is a pointer to member, so the entry can be made before there is a window; the slider
// itself is found in the target when the action runs. The lower limit is 0 for all of them. Only
// the slider's value is set, with no call to the controller.
void addSlider(ControlRegistry& r, const std::string& name, SliderControl WindowControls::*slider, double max,
               const char* help) {
    r.add({name, ValueKind::kNumber, 0, max, help,
           [slider](ControlTarget& t, const std::string&, double v) {
               (t.controls.*slider).setFloatValue(static_cast<float>(v));
           }});
}

// For buttons: the method is kept as a pointer to member and called on the target's controller.
// These entries take no value.
void addAction(ControlRegistry& r, const std::string& name, void (Oscilloscope::*action)(), const char* help) {
    r.add({name, ValueKind::kNone, 0, 0, help,
           [action](ControlTarget& t, const std::string&, double) { (t.controller.*action)(); }});
}

// A pop-up of the window, by tag: the tags from the table's lowest to its
// highest (one that no row has leaves the value as it is, as in the window).
template <class T>
void addPopup(ControlRegistry& r, const std::string& name, PopupControl WindowControls::*menu,
              void (Oscilloscope::*action)(const PopupControl&), const PopupTable<T>& table, std::string help) {
    // The limits come from the table, so a row added there widens what is accepted here without a
    // change to this code.
    r.add({name, ValueKind::kTag, static_cast<double>(table.lowestTag()), static_cast<double>(table.highestTag()),
           help,
           [menu, action](ControlTarget& t, const std::string&, double tag) {
               PopupControl& sender = t.controls.*menu;
               // The action receives the control and not the tag, so the tag must be selected
               // first. The cast is exact, because parse lets only whole numbers through for kTag.
               sender.selectTag(static_cast<int32_t>(tag));
               (t.controller.*action)(sender);
           }});
}

// A pop-up of a view's panel, by tag; nothing without the view.
template <class View, class Panel, class T>
void addViewPopup(ControlRegistry& r, const char* name, PopupControl Panel::*menu,
                  void (View::*action)(const PopupControl&), const PopupTable<T>& table, std::string help) {
    r.add({name, ValueKind::kTag, static_cast<double>(table.lowestTag()), static_cast<double>(table.highestTag()),
           help,
           [menu, action](ControlTarget& t, const std::string&, double tag) {
               View* v = t.controller.view<View>();
               if (!v) return;
               // These controls belong to the view, so they can be reached only after the test for
               // null.
               PopupControl& sender = v->controls.*menu;
               sender.selectTag(static_cast<int32_t>(tag));
               (v->*action)(sender);
           }});
}

// The views' panels: pop-ups by tag (the views' tables), hold buttons, the
// dials (whole positions 0 to 100) and the spectrum's frequency fields.
void registerViewControls(ControlRegistry& r) {
    // The help lists the same table that sets the limits and drives the menu, so the three stay in
    // step.
    addViewPopup(r, "oscillo.ch1_scale", &OscilloControls::ch1ScaleMenu,
                 &Display::ch1_scaleAction, popups::kVerticalScale,
                 "channel 1 per division: " + tagsWithValues(popups::kVerticalScale));
    addViewPopup(r, "oscillo.ch2_scale", &OscilloControls::ch2ScaleMenu,
                 &Display::ch2_scaleAction, popups::kVerticalScale,
                 "channel 2 per division: " + tagsWithValues(popups::kVerticalScale));
    addViewPopup(r, "oscillo.timescale", &OscilloControls::timescaleMenu,
                 &Display::timescaleAction, popups::kTimeScale,
                 "time across the width: " + tagsWithValues(popups::kTimeScale) + " ms");
    addViewPopup(r, "oscillo.trigmode", &OscilloControls::trigmodeMenu,
                 &Display::trigmodeAction, popups::kTriggerMode, "trigger: 1 free run, 2 triggered");
    const std::pair<const char*, SliderControl OscilloControls::*> dials[] = {
        {"oscillo.dial3", &OscilloControls::dial3}, {"oscillo.dial4", &OscilloControls::dial4},
        {"oscillo.dial6", &OscilloControls::dial6}};
    // Matched to `dials` by position. A further dial needs an entry at the same place in both
    // arrays and a higher bound in the loop.
    const char* dialHelp[] = {"channel 1 offset dial", "channel 2 offset dial", "trigger level dial"};
    for (int i = 0; i < 3; ++i) {
        // The init-capture copies the pointer to member out of `dials`, a local array that is gone
        // by the time the action runs.
        r.add({dials[i].first, ValueKind::kTag, 0, 100, std::string(dialHelp[i]) + ", 0 to 100",
               [dial = dials[i].second](ControlTarget& t, const std::string&, double v) {
                   if (Display* view = t.controller.view<Display>())
                       (view->controls.*dial).setFloatValue(static_cast<float>(v));
               }});
    }
    r.add({"oscillo.but_on", ValueKind::kNone, 0, 0, "the oscilloscope's hold button",
           [](ControlTarget& t, const std::string&, double) {
               if (Display* view = t.controller.view<Display>()) view->but_onAction();
           }});
    addViewPopup(r, "speana.reflevel", &SpeanaControls::reflevelMenu,
                 &Speana::reflevelAction,
                 popups::kReferenceLevel,
                 "reference level: " + tagsWithValues(popups::kReferenceLevel) + " dB");
    addViewPopup(r, "speana.dbscale", &SpeanaControls::dbscaleMenu, &Speana::dbscaleAction,
                 popups::kDbScale, "per division: " + tagsWithValues(popups::kDbScale) + " dB");
    r.add({"speana.but_on", ValueKind::kNone, 0, 0, "the spectrum's hold button",
           [](ControlTarget& t, const std::string&, double) {
               if (Speana* view = t.controller.view<Speana>()) view->but_onAction();
           }});
    // The field takes the text as it was given. As a kText entry without a check, it has neither
    // number nor range tested by parse, and "speana.startf=" sets an empty text.
    r.add({"speana.startf", ValueKind::kText, 0, 0, "start frequency field of the spectrum, Hz",
           [](ControlTarget& t, const std::string& text, double) {
               if (Speana* view = t.controller.view<Speana>()) view->startf->setStringValue(text);
           }});
    r.add({"speana.stopf", ValueKind::kText, 0, 0, "stop frequency field of the spectrum, Hz",
           [](ControlTarget& t, const std::string& text, double) {
               if (Speana* view = t.controller.view<Speana>()) view->stopf->setStringValue(text);
           }});
}

void registerControls(ControlRegistry& r) {
    r.add({"file", ValueKind::kText, 0, 0, "the script file name field",
           [](ControlTarget& t, const std::string& text, double) { t.controls.file.setStringValue(text); }});
    addAction(r, "read", &Oscilloscope::read, "compile the script");
    addAction(r, "load", &Oscilloscope::load, "load the script file");
    addAction(r, "save", &Oscilloscope::save, "save the script file");
    for (const ExampleInfo& e : kExamples) {
        // The control's name is the example's action name. The number is copied into the lambda,
        // so the action does not depend on the loop variable.
        r.add({std::string(e.action), ValueKind::kNone, 0, 0,
               "put example " + std::to_string(e.number) + " into the script",
               [n = e.number](ControlTarget& t, const std::string&, double) { putExample(t.controller, n); }});
    }
    addAction(r, "start", &Oscilloscope::start, "start both cards");
    addAction(r, "stop", &Oscilloscope::stop, "stop both cards");
    addPopup(r, "ratechanged", &WindowControls::rateMenu, &Oscilloscope::ratechanged, popups::kSampleRate,
             "sample-rate pop-up: " + tagsWithValues(popups::kSampleRate));
    addPopup(r, "sizechanged", &WindowControls::sizeMenu, &Oscilloscope::sizechanged, popups::kBlockLength,
             "block-length pop-up: " + tagsWithValues(popups::kBlockLength));
    addPopup(r, "safetyChanged", &WindowControls::safetyMenu, &Oscilloscope::safetyChanged,
             popups::kOutputSafety,
             "output slack against a late cycle: 1 low latency (none), 2 normal (20 ms), 3 safe (60 ms)");
    addPopup(r, "oscilloChanged", &WindowControls::oscilloMenu, &Oscilloscope::oscilloChanged,
             popups::kOscilloscopeMode, "oscilloscope mode: 1 time traces, 2 X-Y");
    addPopup(r, "channelChanged", &WindowControls::channelMenu, &Oscilloscope::channelChanged, popups::kSource,
             "source pop-up: 1 sound card, 2 sound file (one way; the file is --input)");
    r.add({"openFile", ValueKind::kTag, 0, 1, "the play button: 1 on (opens --input and plays), 0 off",
           [](ControlTarget& t, const std::string&, double on) {
               // The button is switched before the call because openFile is handed the button
               // itself, as the pop-up actions are handed their menu.
               t.controls.playButton.setOn(on != 0);
               t.controller.openFile(t.controls.playButton);
           }});
    addAction(r, "cal", &Oscilloscope::cal, "the calibration button");
    // With both limits at 1 the only value accepted is 1; "saveoscillosw=0" is refused, so a
    // request cannot be withdrawn through this control. The same holds for savespeanasw.
    r.add({"saveoscillosw", ValueKind::kTag, 1, 1, "1: export the next block's ch1 and ch2 to waveform.csv",
           [](ControlTarget& t, const std::string&, double) { t.controller.requestWaveformExport(); }});
    r.add({"savespeanasw", ValueKind::kTag, 1, 1, "1: export the next response drawing to waveform.csv",
           [](ControlTarget& t, const std::string&, double) { t.controller.requestResponseExport(); }});
    addSlider(r, "vol1", &WindowControls::vol1, 1, "volume slider 1");
    addSlider(r, "vol2", &WindowControls::vol2, 1, "volume slider 2");
    addSlider(r, "vol3", &WindowControls::vol3, 1, "volume slider 3");
    // Position i holds band i + 1: i = 0 registers "eq1" with the first slider. The array and the
    // loop's bound of 9 must change together.
    SliderControl WindowControls::*const eq[] = {&WindowControls::eq1, &WindowControls::eq2, &WindowControls::eq3,
                                                 &WindowControls::eq4, &WindowControls::eq5, &WindowControls::eq6,
                                                 &WindowControls::eq7, &WindowControls::eq8, &WindowControls::eq9};
    for (int i = 0; i < 9; ++i) addSlider(r, "eq" + std::to_string(i + 1), eq[i], 200, "equaliser band, percent");
    registerViewControls(r);
    registerAnalyserControls(r);
}

}  // namespace

void ControlRegistry::add(ControlEntry entry) { entries_.push_back(std::move(entry)); }

const ControlEntry* ControlRegistry::find(std::string_view name) const {
    // The first entry of that name wins, so a second one registered under the same name would not
    // be found. The pointer returned leads into entries_, and parse stores it in the action: the
    // registry has to outlive the action, and nothing should be added once parsing has begun.
    for (const ControlEntry& s : entries_)
        if (s.name == name) return &s;
    return nullptr;
}

Result<ControlAction> ControlRegistry::parse(std::string_view text) const {
    // Splits at the first "=", so a value may contain more of them: "file=a=b.txt" is the control
    // "file" with the text "a=b.txt". Without one, substr takes the whole text as the name.
    const std::size_t eq = text.find('=');
    const std::string_view name = text.substr(0, eq);
    const ControlEntry* entry = find(name);
    if (!entry) {
        return Status::failure("unknown control \"" + std::string(name) + "\"");
    }
    ControlAction action;
    action.entry = entry;
    // Kept apart from an empty value: "file=" has a value of no characters and is accepted, while
    // "file" is refused because it needs one.
    const bool hasValue = eq != std::string_view::npos;
    if (entry->kind == ValueKind::kNone) {
        if (hasValue) return Status::failure(entry->name + " takes no value");
        return action;
    }
    if (!hasValue) {
        return Status::failure(entry->name + " needs a value (" + entry->name +
                               (entry->kind == ValueKind::kText ? "=TEXT)" : "=VALUE)"));
    }
    action.text = std::string(text.substr(eq + 1));
    // Called last, when the text and, for numeric kinds, the number are in place, since an entry's
    // check may look at either. An entry without a check passes as it is.
    auto checked = [&]() -> Result<ControlAction> {
        if (entry->check) {
            if (Status s = entry->check(action.text, action.number); !s.ok())
                return Status::failure(entry->name + "=" + action.text + ": " + s.message());
        }
        return action;
    };
    // Text controls leave here, so their limits play no part and action.number is not set.
    if (entry->kind == ValueKind::kText) return checked();
    const std::optional<double> v = parseNumber(action.text);
    const bool whole = v && std::floor(*v) == *v;
    // `!v` stands first so that *v is read only when there is a number. "oscillo.dial3=12.5" is in
    // range but not whole, and is refused with "expected a whole number 0 to 100"; "vol1=0.5"
    // passes, as kNumber allows fractions.
    if (!v || *v < entry->min || *v > entry->max || (entry->kind == ValueKind::kTag && !whole)) {
        return Status::failure(entry->name + "=" + action.text + ": expected " +
                               (entry->kind == ValueKind::kTag ? "a whole number " : "a number ") + range(*entry));
    }
    action.number = *v;
    return checked();
}

const ControlRegistry& renderControls() {
    // C++ initialises a local static once, on the first call, even with several threads. It lasts
    // until the program ends, which keeps the entry pointer of every action parsed from it valid.
    static const ControlRegistry registry = [] {
        ControlRegistry r;
        registerControls(r);
        return r;
    }();
    return registry;
}

Result<TimedAction> parseTimedAction(std::string_view text, const std::string& flag) {
    // Splits at the first colon, so the value may hold others: "100:file=a:b" is block 100 with
    // the text "a:b".
    const std::size_t colon = text.find(':');
    TimedAction timed;
    const std::string_view k = text.substr(0, colon);
    const bool sweeps = flag == "--at-sweep";
    // A text without a colon is refused even when it is a number, since it names no control.
    // readWholeInteger fills timed.block before the comparison reads it. The least K depends on
    // the flag: "0:start" is accepted as a block count, but --at-sweep counts complete sweeps and
    // starts at 1.
    if (colon == std::string_view::npos || !readWholeInteger(k, timed.block) || timed.block < (sweeps ? 1 : 0)) {
        return Status::failure(flag + " " + std::string(text) + ": expected K:NAME[=VALUE] with K " +
                               (sweeps ? "a count of complete sweeps from 1" : "a block count"));
    }
    Result<ControlAction> action = renderControls().parse(text.substr(colon + 1));
    // Puts the flag before parse's own message, so the user sees which option it came from.
    if (!action.ok()) return Status::failure(flag + " " + action.message());
    timed.action = *action;
    return timed;
}

}  // namespace scopelab::render
