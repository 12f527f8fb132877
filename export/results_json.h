#pragma once
// The results file: one JSON document holding what a program needs of a
// measurement (docs/results.schema.json): the run (rate, block, devices,
// script, detector, window, loop delay, path latency, calibration,
// dropouts), each channel's points (frequency, dB, degrees, uncertainty,
// flags, H2 to H9, THD, THD+N, verdict), the transfer function between the
// first two inputs when several are measured, and the overall verdict.
// Numbers are written in their shortest form that reads back as the same
// double, so each prints as the FRD and the distortion file print it; a
// value that is not finite (an infinite uncertainty) is null.
//
// Thread safety: no shared state; never called on the audio thread (these
// allocate and write files).

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "export/response_export.h"
#include "measure/precise_distortion.h"

namespace scopelab {

// The version of the document's layout; a program reads "version" first.
inline constexpr int kResultsVersion = 1;

// One measured channel: what its response outputs show (with its limits'
// verdict, when limits were given) and its distortion.
struct ChannelResults {
    std::string name;          // "left", "right", or the suffix of a script buffer's files
    std::string buffer;        // as the script names it ("Lch"), or empty when not known
    std::string role = "other";  // "driven", "crosstalk" or "other" (app/measured_channels.h)
    ResponseShown shown;
    DistortionTable distortion;
};

// The transfer function between the first two inputs (measured over
// reference), as its FRD file shows it.
struct TransferResults {
    std::string name;                 // "left-over-right"
    std::string measured, reference;  // the channels' names
    ResponseShown shown;
};

struct RunResults {
    std::string inputDevice, outputDevice;  // as the device menus name them, or how an offline run ran
    std::string script;                     // the script's name ("example 1", a file's name)
    std::vector<ChannelResults> channels;   // every channel measured
    std::optional<TransferResults> transfer;  // with two channels or more
};

// "pass" when every channel (and the transfer function) judged by limits
// passes, "fail" when one fails, "none" when none was judged.
std::string overallVerdict(const RunResults& results);

// The document, ending with a line feed.
std::string resultsJson(const RunResults& results, std::time_t when);

// Writes the document through a temporary file and a rename; a failure reads
// "cannot write PATH: reason" and leaves the file as it was.
Status writeResultsJson(const std::string& path, const RunResults& results, std::time_t when);

}  // namespace scopelab
