/*
 * Registers the analyser's and the spectrogram's controls by name, each with a kind, a range, a
 * help text and an action. Most actions copy the view's current settings, change one field and
 * hand the whole set back, so settings made one after another add up. Values are judged while the
 * text is parsed, by the range and, for some controls, by a further check; the action runs later
 * and relies on that. Without a LiveAnalyser view the actions do nothing.
 */
#include "tools/render_analyser_controls.h"

#include <string>

#include "analysis/frame_transform.h"
#include "app/oscilloscope.h"
#include "base/number_text.h"
#include "tools/render_controls.h"
#include "views/live_analyser.h"

namespace scopelab::render {
namespace {

using Change = void (*)(LiveAnalyserSettings&, const std::string&, double);
using ScaleChange = void (*)(SpectrogramScale&, const std::string&, double);
using Check = std::function<Status(const std::string&, double)>;

// A setting of the analyser; nothing without one.
void addSetting(ControlRegistry& r, const char* name, ValueKind kind, double min, double max, std::string help,
                Change change, Check check = {}) {
    // `change` is a plain function pointer, copied into the entry's action, so the lambdas passed
    // for it cannot capture anything.
    ControlEntry e{name, kind, min, max, std::move(help),
                   [change](ControlTarget& t, const std::string& text, double number) {
                       LiveAnalyser* a = t.controller.view<LiveAnalyser>();
                       if (!a) return;
                       // Starts from the current settings, so the fields `change` leaves alone
                       // keep their values: analyser.fft followed by analyser.window keeps the
                       // length.
                       LiveAnalyserSettings s = a->settings();
                       change(s, text, number);
                       (void)a->setSettings(s);  // the entry's checks held it to what the analyser takes
                   },
                   std::move(check)};
    r.add(std::move(e));
}

// Does for the SpectrogramScale what addSetting does for the settings. Floor and ceiling arrive
// one at a time and may pass through a state where the floor is not below the ceiling, so only
// each value's own range is tested on the way in; checkAnalyserSetUp judges the pair once every
// --set has been made.
void addScaleSetting(ControlRegistry& r, const char* name, ValueKind kind, double min, double max, std::string help,
                     ScaleChange change, Check check = {}) {
    ControlEntry e{name, kind, min, max, std::move(help),
                   [change](ControlTarget& t, const std::string& text, double number) {
                       LiveAnalyser* a = t.controller.view<LiveAnalyser>();
                       if (!a) return;
                       SpectrogramScale s = a->spectrogramScale();
                       change(s, text, number);
                       a->setSpectrogramScale(s);
                   },
                   std::move(check)};
    r.add(std::move(e));
}

// A check that takes the words `accepts` does.
template <class T>
Check words(bool (*from)(std::string_view, T&), const char* expected) {
    // The value read is thrown away; only whether the word is accepted counts. `expected` is kept
    // as a pointer, so it must be a string that lives as long as the entry, such as a literal.
    // ControlRegistry::parse puts the control in front, as in "spectrogram.axis=x: expected log or
    // linear".
    return [from, expected](const std::string& text, double) -> Status {
        T value{};
        if (from(text, value)) return {};
        return Status::failure(std::string("expected ") + expected);
    };
}

// Matches the exact lower-case words; for any other word `log` is left as it was.
bool axisFromWord(std::string_view word, bool& log) {
    if (word == "log" || word == "linear") {
        log = word == "log";
        return true;
    }
    return false;
}

}  // namespace

void registerAnalyserControls(ControlRegistry& r) {
    // Added directly, not through addSetting, because being on is a state of the analyser and not
    // a field of its settings. The kind and range let only 0 and 1 through.
    r.add({"analyser", ValueKind::kTag, 0, 1,
           "the dBFS analyser of the two inputs and the spectrogram: 1 on, 0 off (the default)",
           [](ControlTarget& t, const std::string&, double on) {
               if (LiveAnalyser* a = t.controller.view<LiveAnalyser>()) a->setOn(on != 0);
           }});
    addSetting(
        r, "analyser.fft", ValueKind::kTag, FrameTransform::kMinLength, FrameTransform::kMaxLength,
        "the analyser's FFT length: a power of two from 256 to 65536 (default 8192)",
        [](LiveAnalyserSettings& s, const std::string&, double n) { s.analysis.fftLength = static_cast<int>(n); },
        [](const std::string&, double n) -> Status {
            // Runs after the kind and range tests, so `n` is a whole number within the limits and
            // the cast loses nothing. 5000 gets this far and is refused here, as it is no power of
            // two.
            if (FrameTransform::validLength(static_cast<int>(n))) return {};
            return Status::failure("expected a power of two from 256 to 65536");
        });
    // For a text control the 0, 0 limits are not looked at. The action can ignore what
    // windowFromWord returns, because the check has already run the same function on the same
    // text; the other word controls work the same way.
    addSetting(
        r, "analyser.window", ValueKind::kText, 0, 0,
        "the analyser's window: hann (the default), flattop (levels within 0.01 dB), blackmanharris (sidelobes "
        "below -150 dB)",
        [](LiveAnalyserSettings& s, const std::string& w, double) { windowFromWord(w, s.analysis.window); },
        words(&windowFromWord, "hann, flattop or blackmanharris"));
    addSetting(
        r, "analyser.overlap", ValueKind::kTag, 0, 75, "the overlap of the analyser's frames: 0, 50 (the default) or 75 %",
        [](LiveAnalyserSettings& s, const std::string&, double p) { s.analysis.overlapPercent = static_cast<int>(p); },
        [](const std::string&, double p) -> Status {
            // The range alone would let 30 through. Comparing doubles with == is exact here, as
            // the value is known to be whole.
            if (p == 0 || p == 50 || p == 75) return {};
            return Status::failure("expected 0, 50 or 75");
        });
    addSetting(
        r, "analyser.average", ValueKind::kText, 0, 0,
        "the analyser's averaging: off (the default), exp (time constant analyser.frames), linear (over "
        "analyser.frames frames), peak (peak hold)",
        [](LiveAnalyserSettings& s, const std::string& w, double) { averagingFromWord(w, s.analysis.averaging); },
        words(&averagingFromWord, "off, exp, linear or peak"));
    // Needs no further check: each whole number in the range is a usable count.
    addSetting(r, "analyser.frames", ValueKind::kTag, 1, SpectrumAverage::kMaxFrames,
               "the averaging's N (linear) or time constant in frames (exp), 1 to 10000 (default 8)",
               [](LiveAnalyserSettings& s, const std::string&, double n) { s.analysis.frames = static_cast<int>(n); });
    // Takes no value, so parse refuses "analyser.reset=1". It acts on the averages and leaves the
    // settings alone.
    r.add({"analyser.reset", ValueKind::kNone, 0, 0, "start the analyser's averages again",
           [](ControlTarget& t, const std::string&, double) {
               if (LiveAnalyser* a = t.controller.view<LiveAnalyser>()) a->resetAverage();
           }});
    // 0 lies inside the range because it is the value for off.
    addSetting(r, "analyser.smoothing", ValueKind::kTag, 0, OctaveSmoothing::kFinest,
               "the trace's fractional-octave smoothing: N of 1/N octave, 1 to 48; 0 off (the default)",
               [](LiveAnalyserSettings& s, const std::string&, double n) { s.levels.smoothing = static_cast<int>(n); });
    addSetting(
        r, "analyser.weighting", ValueKind::kText, 0, 0, "the trace's and the bands' weighting: A, C or Z (the default)",
        [](LiveAnalyserSettings& s, const std::string& w, double) { weightingFromWord(w, s.levels.weighting); },
        words(&weightingFromWord, "A, C or Z"));
    // Sets the unit that analyserCsv reads to choose its heading.
    addSetting(r, "analyser.density", ValueKind::kTag, 0, 1,
               "1: the trace in dB re 1 RMS/sqrt(Hz), levels per hertz that compare across FFT lengths; 0: in dBFS "
               "(the default)",
               [](LiveAnalyserSettings& s, const std::string&, double on) {
                   s.levels.unit = on != 0 ? LevelUnit::PerHertz : LevelUnit::Dbfs;
               });
    addSetting(r, "analyser.bands", ValueKind::kTag, 1, 3,
               "the band levels of --bands-csv: 1 octaves, 3 third octaves (the default)",
               [](LiveAnalyserSettings& s, const std::string&, double b) { s.bandsPerOctave = static_cast<int>(b); },
               [](const std::string&, double b) -> Status {
                   // 2 is whole and within 1 to 3, so it has to be refused here.
                   if (b == 1 || b == 3) return {};
                   return Status::failure("expected 1 or 3");
               });
    // The lowest top leaves room for the least range above the lowest level. Top and range are
    // limited separately, each without regard to the other's present value: the largest range
    // spans the whole scale, which fits only under the highest top.
    addSetting(r, "analyser.top", ValueKind::kNumber, kAnalyserLowestDb + kAnalyserLeastRangeDb, kAnalyserHighestDb,
               "the top of the analyser's scale, dBFS (default 0)",
               [](LiveAnalyserSettings& s, const std::string&, double v) { s.topDb = v; });
    addSetting(r, "analyser.range", ValueKind::kNumber, kAnalyserLeastRangeDb, kAnalyserHighestDb - kAnalyserLowestDb,
               "the dB the analyser's scale spans below its top (default 140; the scale stops at -200 dBFS)",
               [](LiveAnalyserSettings& s, const std::string&, double v) { s.rangeDb = v; });
    addScaleSetting(r, "spectrogram.floor", ValueKind::kNumber, kAnalyserLowestDb, kAnalyserHighestDb,
                    "the spectrogram's darkest level, dBFS (default -140; below spectrogram.ceiling)",
                    [](SpectrogramScale& s, const std::string&, double v) { s.floorDb = v; });
    addScaleSetting(r, "spectrogram.ceiling", ValueKind::kNumber, kAnalyserLowestDb, kAnalyserHighestDb,
                    "the spectrogram's brightest level, dBFS (default 0)",
                    [](SpectrogramScale& s, const std::string&, double v) { s.ceilingDb = v; });
    addScaleSetting(r, "spectrogram.axis", ValueKind::kText, 0, 0,
                    "the spectrogram's frequency axis: log (the default) or linear",
                    [](SpectrogramScale& s, const std::string& w, double) { axisFromWord(w, s.logAxis); },
                    words(&axisFromWord, "log or linear"));
    // Counted from 1 outside and from 0 inside: "spectrogram.channel=2" stores 1, the index
    // addAnalyserMembers passes to history() and writes to the JSON as 2 again.
    addScaleSetting(r, "spectrogram.channel", ValueKind::kTag, 1, 2,
                    "the input the spectrogram shows: 1 left (the default), 2 right",
                    [](SpectrogramScale& s, const std::string&, double c) { s.channel = static_cast<int>(c) - 1; });
    // Holding is a state of the analyser, not part of the scale, so it is set directly.
    r.add({"spectrogram.hold", ValueKind::kTag, 0, 1, "1: the spectrogram stops taking rows (hold); 0 goes on",
           [](ControlTarget& t, const std::string&, double on) {
               if (LiveAnalyser* a = t.controller.view<LiveAnalyser>()) a->setHold(on != 0);
           }});
}

}  // namespace scopelab::render
