#pragma once
// The command line of scopelab-render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "tools/render_analyser.h"
#include "tools/render_controls.h"
#include "tools/render_response.h"
#include "tools/render_sweep.h"
#include "tools/render_results.h"

namespace scopelab::render {

// The standard uncertainty above which a precise point is flagged uncertain.
struct UncertaintyLimit {
    double db = 0, degrees = 0;
};

// "DB,DEG" of --max-uncertainty: two finite numbers above 0; otherwise a
// failure saying why in one line.
Result<UncertaintyLimit> parseUncertaintyLimit(const std::string& text);

struct Options {
    std::optional<int32_t> rate;    // a value of popups::kSampleRate
    std::optional<int32_t> block;   // a value of popups::kBlockLength
    std::string input;              // sound file, or empty
    bool loopback = false;
    std::optional<int64_t> blocks;
    std::optional<double> seconds;
    std::string output;             // WAV file, or empty
    std::string home;               // home directory, or empty for the user's
    bool log = false;
    bool live = false;              // real sound cards in real time
    bool listDevices = false;       // print the device menus' entries and end
    std::string inputDevice;        // device menu entry, or empty for the default
    std::string outputDevice;
    std::string script;             // script file put into the script and compiled
    std::optional<int> example;     // example put into the script and compiled
    std::string tables;             // JSON of the tables, written before the first block
    std::string readouts;           // CSV of the three readouts after every block
    std::vector<ControlAction> set;  // before the first block, in order
    std::vector<TimedAction> at;     // during the run, in order
    std::optional<int64_t> sweeps;   // the run ends after this many complete sweeps
    int64_t retake = 0;              // up to this many more complete sweeps replace flagged points
    std::optional<UncertaintyLimit> maxUncertainty;  // the precise detector's limit, or its default
    std::vector<TimedAction> atSweep;  // after the K-th complete sweep, in order
    std::string viewsJson;          // the views' state and traces as JSON, or empty
    std::string scopePng;           // the oscilloscope view as PNG, or empty
    std::string spectrumPng;        // the spectrum view as PNG, or empty
    ResponseOutputs response;       // FRD file, report image, reference
    SweepOptions sweep;             // the exponential sweep's settings and impulse response
    ResultsOutputs results;         // limits and the results file
    AnalyserOutputs analyser;       // the analyser's trace and bands, the spectrogram's image
    bool overlay = false;           // the readable layer in the PNGs and the JSON
    bool strict = false;            // a script compile error ends the run with kIoFailure
};

// 128 + the signal number for an interrupted run, as shells report it.
enum ExitStatus : int { kSuccess = 0, kIoFailure = 1, kUsageError = 2, kDeviceLost = 3, kPointsNotPrecise = 4,
                        kLimitsFailed = 5 };

// Parses the arguments. Returns nothing when the run should go on; otherwise
// the exit status, after printing help or a one-line message.
std::optional<int> parseOptions(int argc, char** argv, Options& options);

// The tag of the sample-rate pop-up for `rate` and of the block-length pop-up
// for `block` (the last tag for a value outside the table).
int32_t rateTag(int32_t rate);
int32_t blockTag(int32_t block);

// How many blocks `seconds` of audio take, rounded up; nothing when the value
// is negative, not finite or absurdly large.
std::optional<int64_t> blocksForSeconds(double seconds, int32_t rate, int32_t block);

}  // namespace scopelab::render
