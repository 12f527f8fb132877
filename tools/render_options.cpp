/*
 * Turns the command line into one checked Options value and holds the small conversions that go
 * with it: rate and block length to menu tags, seconds to blocks, and the two uncertainty limits.
 * parseOptions registers the options with CLI11, lets it parse, then makes the checks that span
 * several options or need the control registry. Some values land in Options during the parse
 * itself; others wait in locals and are copied over at the end, only if their option was given. An
 * engaged result is an exit status for main() to return at once, and an empty one lets the run go
 * on.
 */
#include "tools/render_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <tuple>

#include "base/number_text.h"
#include "base/popup_tables.h"
#include "measure/precise_detector.h"
#include "script/examples.h"
#include "tools/popup_help.h"

namespace scopelab::render {

namespace {
// Bounds both --blocks and the count blocksForSeconds works out, so a run has the same ceiling
// whichever way its length is given. A double holds this value exactly, so the comparison there is
// exact.
constexpr int64_t kMaxBlocks = 1'000'000'000;
}

// A rate the popup table does not hold falls back to the table's highest tag, so the caller gets a
// tag in every case and no sign that the rate was unknown.
int32_t rateTag(int32_t rate) {
    return popups::kSampleRate.tagForValue(rate).value_or(popups::kSampleRate.highestTag());
}
// The same fallback as rateTag: an unlisted block length yields the highest tag of its own table,
// not an error.
int32_t blockTag(int32_t block) {
    return popups::kBlockLength.tagForValue(block).value_or(popups::kBlockLength.highestTag());
}

std::optional<int64_t> blocksForSeconds(double seconds, int32_t rate, int32_t block) {
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    const double blocks = std::ceil(seconds * static_cast<double>(rate) / static_cast<double>(block));
    // Written as a negated <= so that a NaN fails too, as when 0 seconds meets a block length of
    // 0; a plain > would let it through. The test has to come before the cast, since converting a
    // double that int64_t cannot hold is undefined.
    if (!(blocks <= static_cast<double>(kMaxBlocks))) return std::nullopt;
    return static_cast<int64_t>(blocks);
}

namespace {

// One value of --max-uncertainty, or why it is not one.
Result<double> limitValue(std::string_view part, const char* what) {
    double value = 0;
    // The plus sign is accepted, so "+0.5" can be given. Zero and negative values are numbers but
    // are refused with their own message; text that is no number leaves the switch for the message
    // below, which tells an empty part from a wrong one.
    switch (readWholeNumber(part, value, /*plusSign=*/true)) {
        case WholeNumber::kFinite:
            if (value > 0) return value;
            return Status::failure(std::string(what) + " must be above 0");
        case WholeNumber::kNotFinite: return Status::failure(std::string(what) + " must be a finite number");
        case WholeNumber::kNotANumber: break;
    }
    return Status::failure(std::string(what) +
                           (part.empty() ? " is missing" : " \"" + std::string(part) + "\" is not a number"));
}

}  // namespace

// Splits at the single comma: "0.01,0.1" has it at index 4, giving "0.01" for dB and "0.1" for
// degrees. No comma, or a second one as in "1,2,3", is refused before either part is read. The dB
// part is read first, so when both are bad only its message is given.
Result<UncertaintyLimit> parseUncertaintyLimit(const std::string& text) {
    const std::string flag = "--max-uncertainty " + text + ": ";
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        return Status::failure(flag + "expected DB,DEG (the limits in dB and in degrees, e.g. 0.01,0.1)");
    // A view of the caller's string, so the two parts are taken without copies; it stays valid
    // because `text` outlives the call.
    const std::string_view whole(text);
    const Result<double> db = limitValue(whole.substr(0, comma), "the dB limit");
    if (!db.ok()) return Status::failure(flag + db.message());
    const Result<double> degrees = limitValue(whole.substr(comma + 1), "the degrees limit");
    if (!degrees.ok()) return Status::failure(flag + degrees.message());
    return UncertaintyLimit{*db, *degrees};
}

// The order matters: every option has to be registered before app.parse, and the later checks read
// what the parse stored. A failure prints one line to standard error and returns kUsageError, and
// `options` may then be partly filled, so it should not be used.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    CLI::App app{"scopelab-render: runs scopelab's processing engine without a window."};

    // Locals, not fields of `options`, because their starting zeros do not mean "not given":
    // --blocks 0 is a valid request. The copies at the end ask the option itself whether it was
    // used.
    int32_t rate = 0, block = 0;
    int64_t blocks = 0;
    double seconds = 0;
    // The accepted values and the help text are both taken from the popup table, so a rate added
    // there is offered and accepted here without a change.
    auto* rateOpt = app.add_option("--rate", rate,
                                   "sample rate in Hz: " + valuesInWords(popups::kSampleRate) + " (default 96000)")
                        ->check(CLI::IsMember(popups::kSampleRate.values()));
    auto* blockOpt = app.add_option("--block", block,
                                    "block length in samples: " + valuesInWords(popups::kBlockLength) + " (default 512)")
                         ->check(CLI::IsMember(popups::kBlockLength.values()));
    auto* inputOpt = app.add_option("--input", options.input, "sound file used as the input of every block");
    auto* loopOpt = app.add_flag("--loopback", options.loopback, "the output of each block is the next block's input");
    inputOpt->excludes(loopOpt);
    auto* blocksOpt = app.add_option("--blocks", blocks,
                                     "number of blocks to run, whatever their length (--seconds keeps its time when "
                                     "the block length or the rate changes)")
                          ->check(CLI::Range(int64_t{0}, kMaxBlocks));
    // This range is looser than the block ceiling: 1.0e7 s at 96000 Hz in blocks of 512 is
    // 1,875,000,000 blocks, which blocksForSeconds refuses. Passing the check here therefore does
    // not mean that the length fits.
    auto* secondsOpt = app.add_option("--seconds", seconds, "seconds of audio to run, rounded up to whole blocks")
                           ->check(CLI::Range(0.0, 1.0e7));
    blocksOpt->excludes(secondsOpt);
    auto* outputOpt =
        app.add_option("--output", options.output, "write the processed output as a 2-channel float WAV");
    app.add_option("--home", options.home, "directory used as the user's home directory");
    app.add_flag("--log", options.log, "copy every system-log line to standard error");
    auto* liveOpt = app.add_flag("--live", options.live,
                                 "run the sound cards in real time (with --input: play the file in sound-file mode)");
    auto* inDevOpt = app.add_option("--input-device", options.inputDevice,
                                    "input device: a device menu entry, its device's own name, or a part of one entry "
                                    "only (several that match are listed)");
    auto* outDevOpt = app.add_option("--output-device", options.outputDevice, "output device, named the same way");
    // Only recorded here. main() acts on it after parseOptions has succeeded, so a usage error
    // elsewhere on the line still comes first.
    app.add_flag("--list-devices", options.listDevices,
                 "print every input and output device menu entry with its rates and channels, one per line "
                 "(\"input|output TAB NAME TAB rates=HZ,... TAB channels=N\"), and end");
    inDevOpt->needs(liveOpt);
    outDevOpt->needs(liveOpt);
    liveOpt->excludes(loopOpt);
    liveOpt->excludes(outputOpt);
    int example = 0;
    auto* scriptOpt = app.add_option("--script", options.script, "script file to put into the script view and compile");
    auto* exampleOpt = app.add_option("--example", example,
                                      "example script 1.." + std::to_string(kExampleCount) +
                                          " to put into the script view and compile")
                           ->check(CLI::Range(1, kExampleCount));
    scriptOpt->excludes(exampleOpt);
    app.add_option("--tables", options.tables, "write the compiled tables as JSON before the first block");
    app.add_option("--readouts", options.readouts, "write the readouts after every block as CSV");
    // Collected as raw text and checked after the parse. Repeating the option adds to the vector
    // in command-line order; allow_extra_args(false) holds each use to one value, where a vector
    // option would otherwise go on to take the words after it.
    std::vector<std::string> setTexts, atTexts;
    app.add_option("--set", setTexts, "NAME[=VALUE]: set a control or fire an action before the first block")
        ->allow_extra_args(false)
        ->type_name("NAME[=VALUE]");
    app.add_option("--at", atTexts,
                   "K:NAME[=VALUE]: the same after K blocks have run (live: blocks the cycle processed)")
        ->allow_extra_args(false)
        ->type_name("K:NAME[=VALUE]");
    std::vector<std::string> atSweepTexts;
    int64_t sweeps = 0;
    auto* sweepsOpt = app.add_option("--sweeps", sweeps,
                                     "end the run after N complete sweeps of the measurement, stepped sine or "
                                     "exponential sweep (--seconds or --blocks, when given, still bound it)")
                          ->check(CLI::Range(int64_t{1}, int64_t{100000}));
    app.add_option("--retake", options.retake,
                   "after the --sweeps, up to M more complete sweeps replace the points flagged in the "
                   "response (merged when the plan, the controls, the compile and the loop delay stay)")
        ->check(CLI::Range(int64_t{0}, int64_t{100000}))
        ->needs(sweepsOpt);
    std::string uncertaintyText;
    auto* uncertaintyOpt =
        app.add_option("--max-uncertainty", uncertaintyText,
                       "DB,DEG: flag a precise point \"uncertain\" when its standard uncertainty exceeds DB dB or "
                       "DEG degrees (default " +
                           shortestText(PreciseDetector::kDefaultLimitDb) + "," +
                           shortestText(PreciseDetector::kDefaultLimitDegrees) +
                           "; a longer fresp interval lowers the uncertainty)")
            ->type_name("DB,DEG");
    app.add_option("--at-sweep", atSweepTexts, "N:NAME[=VALUE]: the same after the N-th complete sweep")
        ->allow_extra_args(false)
        ->type_name("N:NAME[=VALUE]");
    // The help lists the controls straight from the registry, so a new entry appears without a
    // change here. An action is shown as its bare name, the other kinds with =TEXT or =VALUE.
    std::string names;
    for (const ControlEntry& entry : renderControls().entries()) {
        names += "\n  " + entry.name;
        if (entry.kind == ValueKind::kText) names += "=TEXT";
        if (entry.kind == ValueKind::kNumber || entry.kind == ValueKind::kTag) names += "=VALUE";
        names += "  " + entry.help;
    }
    app.add_flag("--strict", options.strict, "a script that does not compile ends the run with exit status 1");
    app.footer("Controls for --set and --at:" + names +
               "\n\nExit status:\n"
               "  0  everything asked for was done\n"
               "  1  an input could not be read or an output could not be written (waveform.csv exports,\n"
               "     views, tables and readouts included; with --strict, a script that does not compile), or\n"
               "     the run ended before its --sweeps were complete\n"
               "  2  usage (an empty path or an output named \"-\" included)\n"
               "  3  a live device was lost during the run (its server went away or stopped answering)\n"
               "  4  with --sweeps: the sweeps completed, but a response was written with points flagged or\n"
               "     missing after the retakes (--retake), or a sweep measurement's pass was discarded for a\n"
               "     dropout and not taken again\n"
               "  5  with --limits: the response fails its limits (a point outside them, flagged or missing)\n"
               "  130, 143  interrupted (SIGINT, SIGTERM); what was rendered is written out\n"
               "  2, 3, 130 and 143 take precedence over 5, and 5 over 4 and 1\n");
    app.add_option("--views-json", options.viewsJson, "write the views' state and traces at the end as JSON");
    app.add_option("--scope-png", options.scopePng, "write the oscilloscope view at the end as a PNG image");
    app.add_option("--spectrum-png", options.spectrumPng, "write the spectrum view at the end as a PNG image");
    // These helpers bind further options to their own parts of `options`. They have to run before
    // app.parse, or their flags would be refused as unknown.
    addResponseOptions(app, options.response);
    addSweepOptions(app, options.sweep);
    addResultsOptions(app, options.results);
    addAnalyserOptions(app, options.analyser);
    app.add_flag("--overlay", options.overlay,
                 "draw the readable layer (scales, labels, markers) into the PNG images and add it to --views-json");

    try {
        // CLI11 reports both help and errors by throwing. CallForHelp derives from ParseError, so
        // its handler has to stand first; otherwise --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kSuccess;
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        // Keeps the message to one line, since CLI11's text may run over several.
        if (auto nl = message.find('\n'); nl != std::string::npos) message.resize(nl);
        std::fprintf(stderr, "scopelab-render: %s\n", message.c_str());
        return kUsageError;
    }
    // A path option given an empty value names no file; "-" is standard
    // input for --input only, and an output of that name would be a file "-".
    for (const char* flag : {"--input", "--script", "--reference", "--home", "--output", "--tables", "--readouts",
                             "--views-json", "--scope-png", "--spectrum-png", "--response-frd", "--distortion", "--cal-file",
                             "--response-png", "--response-svg", "--limits", "--results-json",
                             "--analyser-csv", "--bands-csv", "--spectrogram-png", "--impulse-wav"}) {
        // Looked up by name because several of these flags are not added in this function; a name
        // that is not registered is skipped. An option that was not given has no results, so the
        // inner loop does nothing for it. A new path option needs its flag in this list to get
        // these checks.
        const CLI::Option* opt = app.get_option_no_throw(flag);
        if (!opt) continue;
        for (const std::string& value : opt->results()) {
            if (value.empty()) {
                std::fprintf(stderr, "scopelab-render: %s: the path is empty\n", flag);
                return kUsageError;
            }
            // Whatever is not named here counts as an output, so a new input path has to be added
            // here as well as to the list above, or "-" would be refused for it with the message
            // meant for outputs.
            const bool output = std::string_view(flag) != "--input" && std::string_view(flag) != "--script" &&
                                std::string_view(flag) != "--reference" && std::string_view(flag) != "--home" &&
                                std::string_view(flag) != "--cal-file" && std::string_view(flag) != "--limits";
            if (output && value == "-") {
                std::fprintf(stderr, "scopelab-render: %s -: \"-\" is no output; for the standard output give /dev/stdout\n",
                             flag);
                return kUsageError;
            }
        }
    }
    if (Status sweep = readSweepOptions(options.sweep); !sweep.ok()) {
        std::fprintf(stderr, "scopelab-render: %s\n", sweep.message().c_str());
        return kUsageError;
    }
    if (Status files = sortCalibrationFiles(options.response); !files.ok()) {
        std::fprintf(stderr, "scopelab-render: %s\n", files.message().c_str());
        return kUsageError;
    }
    if (*uncertaintyOpt) {
        Result<UncertaintyLimit> limit = parseUncertaintyLimit(uncertaintyText);
        if (!limit.ok()) {
            std::fprintf(stderr, "scopelab-render: %s\n", limit.message().c_str());
            return kUsageError;
        }
        options.maxUncertainty = *limit;
    }
    for (const std::string& text : setTexts) {
        // Checked now, so that a wrong name or value ends the program before the engine is
        // touched. The action keeps a plain pointer to its ControlEntry, which therefore has to
        // outlive `options`.
        Result<ControlAction> action = renderControls().parse(text);
        if (!action.ok()) {
            std::fprintf(stderr, "scopelab-render: --set %s\n", action.message().c_str());
            return kUsageError;
        }
        options.set.push_back(*action);
    }
    // One loop serves both timed options, each with its source texts, its flag for the messages
    // and its destination. The tuples must have the same type for the braced list, so options.at
    // and options.atSweep have to stay the same kind of vector. Actions are stored in the order
    // given, not sorted by count.
    for (const auto& [texts, flag, into] : {std::tuple{&atTexts, "--at", &options.at},
                                            std::tuple{&atSweepTexts, "--at-sweep", &options.atSweep}}) {
        for (const std::string& text : *texts) {
            Result<TimedAction> timed = parseTimedAction(text, flag);
            if (!timed.ok()) {
                std::fprintf(stderr, "scopelab-render: %s\n", timed.message().c_str());
                return kUsageError;
            }
            into->push_back(*timed);
        }
    }
    // With the length given in blocks a late --at is caught before anything runs.
    for (const TimedAction& timed : options.at) {
        // K counts the blocks already run, so with --blocks 10 the last K accepted is 9, and with
        // --blocks 0 each --at is refused. Without --blocks the local is still 0, hence the test
        // of the option first.
        if (*blocksOpt && timed.block >= blocks) {
            std::fprintf(stderr, "scopelab-render: --at %lld: the run has only %lld blocks\n",
                         static_cast<long long>(timed.block), static_cast<long long>(blocks));
            return kUsageError;
        }
    }
    // One WAV file holds one rate.
    for (const TimedAction& timed : options.at) {
        // K = 0 is refused as well, although it fires before the first block; --rate is the way to
        // choose the file's rate.
        if (!options.output.empty() && timed.action.entry->name == "ratechanged") {
            std::fprintf(stderr,
                         "scopelab-render: --at %lld:ratechanged: a WAV file holds one rate; give it with --rate\n",
                         static_cast<long long>(timed.block));
            return kUsageError;
        }
    }
    // Sound-file mode keeps its rate and block length (its blocks of 512 are
    // the controller's own check).
    if (options.live && !options.input.empty()) {
        // Only --live together with --input gets here; an offline run from a file may still change
        // rate or block length by --at, within the WAV rule above.
        for (const TimedAction& timed : options.at) {
            const std::string& name = timed.action.entry->name;
            if (name == "ratechanged" || name == "sizechanged") {
                std::fprintf(stderr, "scopelab-render: --at %lld:%s: sound-file mode keeps its rate and block length\n",
                             static_cast<long long>(timed.block), name.c_str());
                return kUsageError;
            }
        }
    }
    // Reached only when every check has passed. A field whose option was not given keeps the value
    // it had on entry, so the defaults set in Options survive.
    if (*sweepsOpt) options.sweeps = sweeps;
    if (*exampleOpt) options.example = example;
    if (*rateOpt) options.rate = rate;
    if (*blockOpt) options.block = block;
    if (*blocksOpt) options.blocks = blocks;
    if (*secondsOpt) options.seconds = seconds;
    return std::nullopt;
}

}  // namespace scopelab::render
