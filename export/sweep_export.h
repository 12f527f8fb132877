#pragma once
// What the outputs make of a sweep measurement (measure/sweep_measurement.h):
// the FRD file's comments, the distortion file's table (THD+N and the noise
// read "n/a": the sweep measures neither), and the impulse response as a
// mono 32-bit float WAV at the rate whose comment (a LIST INFO ICMT chunk)
// holds the same words. Every output states the impulse response's noise
// floor and the delay.
//
// Thread safety: plain values and files; GUI thread (or the headless tool's
// main thread), never the audio thread.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "export/limits_file.h"
#include "export/response_export.h"
#include "export/results_json.h"
#include "measure/precise_distortion.h"
#include "measure/sweep_measurement.h"

namespace scopelab {

// What one measurement was: the plan, how it was analysed and its result.
struct SweepShown {
    SweepPlan plan;
    SweepMeasurementSettings settings;
    SweepResult result;
    std::vector<uint64_t> passes;  // the passes averaged (their numbers)
    // The response as the outputs hold it (divided by the reference while
    // calibration is on), and the line saying so (empty: calibration off).
    ResponseCurve response;
    std::string calibration;
};

// The newest measurement of `measurement` as the outputs show it.
SweepShown sweepShown(const SweepMeasurement& measurement);
// The same as the response outputs hold a response: the sweep's points (all
// of them complete), with `reference` and Compare as for the stepped sine.
ResponseShown sweepResponseShown(const SweepShown& shown, const std::optional<ResponseReference>& reference,
                                 bool compare);
// What the run measured by sweep, as the results file and the limits read
// it: one channel (the buffer the row captures), the newest measurement's
// response with the reference and Compare, and its harmonics, judged
// against `limits` when given.
RunResults sweepRunResults(const SweepMeasurement& measurement, const std::optional<ResponseReference>& reference,
                           bool compare, const std::optional<ResponseLimits>& limits);
// "gate 10 ms before and 100 ms after the peak".
std::string sweepGateText(const SweepShown& shown);

// "sweep: 261516 samples (5.448 s), 10 Hz to 24000 Hz, L = 0.7 s, level 0 dBFS, ..." and the
// lines that follow it in every output's comments (without "* ").
std::vector<std::string> sweepDescription(const SweepShown& shown);
// "delay 1536.370 samples (32.0077 ms), in the phase" or "..., removed from the phase".
std::string sweepDelayText(const SweepShown& shown);
// "impulse response's noise floor -99.1 dB re its peak" (or "not measured: ...").
std::string sweepNoiseFloorText(const SweepShown& shown);

// The FRD of the sweep's response as `shown` holds it (sweepResponseShown):
// the rows it exports (with Compare, the measurement minus the reference),
// and in the comments the reference and, when judged, the limits' verdict.
std::vector<std::string> sweepFrdComments(const SweepShown& sweep, const ResponseShown& shown, std::time_t when);
Status writeSweepFrd(const std::string& path, const SweepShown& sweep, const ResponseShown& shown, std::time_t when);

// The harmonics as the distortion file has them: H_k "n/a" where the sweep
// did not give it (outside the band it ran at full level, or at or above
// half the rate); THD over the harmonics given.
DistortionTable sweepDistortionTable(const SweepShown& shown);
std::vector<std::string> sweepDistortionComments(const SweepShown& shown, std::time_t when);
Status writeSweepDistortion(const std::string& path, const SweepShown& shown, std::time_t when);

// The bytes of a mono float WAV of `samples` at `rate` with `comment` in
// its INFO chunk.
std::string monoFloatWav(const std::vector<double>& samples, int32_t rate, const std::string& comment);
Status writeSweepImpulse(const std::string& path, const SweepShown& shown, std::time_t when);

}  // namespace scopelab
