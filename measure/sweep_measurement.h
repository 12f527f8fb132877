#pragma once
// The exponential sweep as a measurement a script runs: an "expsweep" row
// names the returning buffer and the length asked for; the settings here
// give the rest. After each compile, prepare() makes the port the network
// publishes (measure/sweep_run.h), with the deconvolver for its plan. follow()
// then takes each complete pass: one a dropout touched is discarded (and
// named), the others are averaged, and every `average` passes make one
// measurement, deconvolved and analysed (measure/sweep_analysis.h). A pass a
// dropout found late touched is discarded wherever it is by then: waiting,
// in the average under way (which starts afresh), or in the newest
// measurement, which is then withdrawn (the one before it is the newest
// again).
//
// Thread safety: GUI thread (or the headless tool's main thread) only; never
// the audio thread (it allocates and plans transforms). It shares with the
// audio thread only the port, as measure/sweep_run.h says.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "measure/exponential_sweep.h"
#include "measure/sweep_analysis.h"
#include "measure/sweep_deconvolution.h"
#include "measure/sweep_run.h"
#include "script/tables.h"

namespace scopelab {

struct SweepMeasurementSettings {
    SweepSettings sweep;  // its length comes from the script's row
    SweepAnalysisSettings analysis;
    int32_t average = 1;  // passes averaged into one measurement
};

// What follow() saw: passes discarded, measurements made.
struct SweepEvent {
    enum class Kind { kDiscarded, kMeasured, kFailed } kind = Kind::kMeasured;
    uint64_t pass = 0;    // the pass's number (passes are numbered as they begin, from 1)
    std::string message;  // kFailed: why the analysis refused
    // kDiscarded: the pass was in the newest measurement, withdrawn for it
    // (measured() counts one fewer).
    bool withdrawn = false;
};

class SweepMeasurement {
public:
    SweepMeasurement();
    ~SweepMeasurement();

    // Until the next compile.
    void setSettings(const SweepMeasurementSettings& settings) { settings_ = settings; }
    const SweepMeasurementSettings& settings() const { return settings_; }

    // The plan of a row's length `length` (0: the settings' length) at `rate`,
    // or the one-line reason it cannot be made (the memory bound included).
    Status plan(float length, int32_t rate, SweepPlan& plan) const;

    // After a compile: the port for the table's last "expsweep" row (null
    // when it has none, or its sweep cannot be made); what was measured
    // before is forgotten.
    std::shared_ptr<SweepPort> prepare(const CommandTable& table, int32_t rate);
    bool active() const { return run_ != nullptr; }
    // True when `table` has an "expsweep" row (whether or not its sweep can be made).
    static bool hasSweepRow(const CommandTable& table);
    // Why the last prepare() made no port for the table's row (empty when it
    // made one, or the table has none).
    const std::string& refused() const { return refused_; }
    // The buffer the row captures (its first source: kLch, kRch, ...), or -1
    // without a port.
    int32_t returningBuffer() const { return run_ ? returning_ : -1; }
    const SweepPlan& sweepPlan() const { return plan_; }

    // Takes a complete pass, if one waits, and says what came of it.
    std::vector<SweepEvent> follow();
    // Starts the measurement under way afresh (its passes so far dropped).
    void restartAverage();

    // The measurements made since prepare(), and the newest one's result.
    uint64_t measured() const { return measured_; }
    const SweepResult& latest() const { return latest_; }
    // The passes averaged into the newest measurement (their numbers).
    const std::vector<uint64_t>& latestPasses() const { return latestPasses_; }

    // Calibration switched on takes the newest measurement's response as the
    // reference (before the first, the first one's); off drops it. While a
    // reference is held, shownResponse() is each response divided by it
    // (dB less its dB, phase less its phase), so that what both hold, the
    // measuring chain and the loop delay, is taken out.
    void setCalibration(bool on);
    // The newest response as the outputs show it, and the one line that says
    // how ("calibration on: ..."; empty while calibration is off).
    ResponseCurve shownResponse() const;
    std::string calibrationText() const;

private:
    SweepMeasurementSettings settings_;
    SweepPlan plan_;
    std::shared_ptr<SweepRun> run_;
    std::unique_ptr<SweepDeconvolver> deconvolver_;
    std::unique_ptr<SweepAverage> average_;
    std::vector<uint64_t> passes_, latestPasses_;
    SweepResponses responses_;
    SweepResult latest_;
    uint64_t measured_ = 0;
    // The measurement before the newest, for a withdrawal.
    SweepResult previous_;
    std::vector<uint64_t> previousPasses_;
    uint64_t lateSeen_ = 0;  // the highest pass touched late already dealt with
    // A pass a dropout found late touched: discarded where it is.
    void discardLate(uint64_t pass, std::vector<SweepEvent>& events);
    std::string refused_;
    int32_t returning_ = -1;
    bool calibrationOn_ = false;
    ResponseCurve reference_;
    std::vector<uint64_t> referencePasses_;
};

}  // namespace scopelab
