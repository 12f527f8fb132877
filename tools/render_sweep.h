#pragma once
// scopelab-render's share of the exponential sweep measurement: its options,
// the following of the measurement during the run (passes a dropout touched
// are discarded, and taken again within --retake, or counted as a
// measurement with every point missing), the summary's lines and the outputs
// (--response-frd, --distortion, --response-png, --response-svg, the views
// JSON's "sweep" member and --impulse-wav) when the script measures by sweep.
//
// Thread safety: the tool's main thread only.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "base/status.h"
#include "export/sweep_export.h"
#include "measure/sweep_measurement.h"

namespace CLI {
class App;
}

namespace scopelab::render {

struct ResponseOutputs;

struct SweepOptions {
    std::string impulseWav;  // the impulse response as a float WAV, or empty
    std::optional<double> startHz, stopHz, levelDbfs, tailMs;
    std::vector<double> fades;  // octaves in, out
    std::vector<double> gate;   // ms before, after the peak
    std::string points;         // "N" log-spaced, or "all" (every bin)
    bool delayRemoved = false;
    int32_t average = 1;
    // Made from the above once the command line is read.
    SweepMeasurementSettings settings;
};

void addSweepOptions(CLI::App& app, SweepOptions& options);
// Checks the options and fills `options.settings`; a failure is one line.
Status readSweepOptions(SweepOptions& options);

// How many blocks a run of `measurements` sweep measurements may take
// before it is cut off (each of `average` passes, a few more passes for the
// start and the hand-offs).
int64_t sweepRunBlocks(const SweepPlan& plan, int32_t block, int64_t measurements, int32_t average);

class SweepFollow {
public:
    SweepFollow(const SweepOptions& options, int64_t retake) : options_(options), retake_(retake) {}

    // Takes what the measurement did since the last call; summary lines go
    // to `said` as they happen (a pass discarded, retaken or not).
    void follow(SweepMeasurement& measurement);
    // Measurements made, and those a discarded pass left with every point missing.
    uint64_t counted() const { return measured_ + missing_; }
    uint64_t missing() const { return missing_; }
    // A measurement the analysis refused (e.g. every bin beyond the FRD
    // reader's limit): the message, else empty.
    const std::string& refused() const { return refused_; }

    // The summary's lines at the end of the run.
    std::vector<std::string> summaryLines(const SweepMeasurement& measurement) const;
    const std::vector<std::string>& said() const { return said_; }
    // The exit's line when a discarded pass was not retaken (empty otherwise).
    std::string missingText() const;

    // The outputs asked for, the FRD and the report as `shown` holds the
    // response (sweepResponseShown, judged when limits are given); false
    // after printing one line a failure.
    bool writeOutputs(const ResponseOutputs& response, const SweepMeasurement& measurement, const ResponseShown& shown,
                      std::time_t when) const;

private:
    const SweepOptions& options_;
    int64_t retake_ = 0;
    int64_t retaken_ = 0;
    uint64_t measured_ = 0, missing_ = 0;
    std::vector<uint64_t> discarded_, notRetaken_;
    std::vector<std::string> said_;
    std::string refused_;
};

// The views JSON with a member "sweep" added: the newest measurement's
// delay, noise floor, gate, passes and points.
std::string withSweepMember(const std::string& viewsJson, const SweepMeasurement& measurement);

}  // namespace scopelab::render
