/*
 * Turns the passes of a running sweep into measurements, on the consumer's side of the port.
 * prepare() reads the command table, builds the port and resets the state; follow() is then called
 * repeatedly and handles at most one waiting pass a call. Passes gather in the average, whose mean
 * goes through the deconvolver and the analysis to become the newest result. One older result is
 * kept with its pass numbers, so that a dropout reported late can undo the newest. Calibration
 * only changes how the newest response is shown, not what is stored.
 */
#include "measure/sweep_measurement.h"

#include <algorithm>
#include <cmath>

namespace scopelab {

SweepMeasurement::SweepMeasurement() = default;
SweepMeasurement::~SweepMeasurement() = default;

// The row's length replaces the one in a copy of the settings, so settings_ keeps its own for the
// next row. A length of 48000.5 fails the floor test and becomes -1; the cap of 1e12 keeps the
// cast within int64_t.
Status SweepMeasurement::plan(float length, int32_t rate, SweepPlan& plan) const {
    SweepSettings s = settings_.sweep;
    if (length != 0.0f) {
        // Whole samples only; anything else (negative, huge, not a number)
        // is refused by the plan as a length outside the lengths allowed.
        s.lengthSamples = std::isfinite(length) && length >= 1 && length <= 1e12f && std::floor(length) == length
                              ? static_cast<int64_t>(length)
                              : -1;
    }
    return planSweep(s, rate, plan);
}

std::shared_ptr<SweepPort> SweepMeasurement::prepare(const CommandTable& table, int32_t rate) {
    // Every early return below leaves run_ null, which makes active() false and follow() return
    // nothing. The calibration reference is not cleared here and carries over to the next run.
    run_.reset();
    average_.reset();
    passes_.clear();
    latestPasses_.clear();
    latest_ = {};
    previous_ = {};
    previousPasses_.clear();
    lateSeen_ = 0;
    measured_ = 0;
    refused_.clear();
    int32_t row = -1;
    // No break: a later row overwrites an earlier one, so the last one wins.
    for (int32_t k = 0; k < table.commtotal && k < kTableCapacity; ++k) {
        if (table.cmnd0[k] == kOpExpSweep) row = k;
    }
    if (row < 0) return nullptr;
    SweepPlan p;
    if (Status planned = plan(table.cmnd4[row], rate, p); !planned.ok()) {
        refused_ = planned.message();
        return nullptr;
    }
    auto run = std::make_shared<SweepRun>(p);
    // The inverse spectrum depends on the plan and the sweep made from it, so an equal plan keeps
    // the deconvolver and spares planning its transforms again. This must be compared before plan_
    // is overwritten; a refused plan returns earlier, so plan_ still describes the deconvolver
    // held.
    const bool samePlan = deconvolver_ && p.rate == plan_.rate && p.length == plan_.length &&
                          p.tail == plan_.tail && p.cycles == plan_.cycles && p.level == plan_.level &&
                          p.fadeIn == plan_.fadeIn && p.fadeOut == plan_.fadeOut && p.stopHz == plan_.stopHz &&
                          p.startHz == plan_.startHz;
    if (!samePlan) deconvolver_ = std::make_unique<SweepDeconvolver>(p, run->sent());
    plan_ = p;
    returning_ = table.cmnd2[row];
    average_ = std::make_unique<SweepAverage>(p.captureLength());
    run_ = run;
    return run;
}

bool SweepMeasurement::hasSweepRow(const CommandTable& table) {
    for (int32_t k = 0; k < table.commtotal && k < kTableCapacity; ++k)
        if (table.cmnd0[k] == kOpExpSweep) return true;
    return false;
}

void SweepMeasurement::restartAverage() {
    if (!run_) return;
    average_ = std::make_unique<SweepAverage>(plan_.captureLength());
    passes_.clear();
}

namespace {

bool holds(const std::vector<uint64_t>& passes, uint64_t pass) {
    return std::find(passes.begin(), passes.end(), pass) != passes.end();
}

}  // namespace

// Looks for the pass first in the average under way, then in the newest measurement. With two
// passes a measurement, newest {3, 4} and previous {1, 2}, a late report on pass 4 makes {1, 2}
// the newest again and lowers measured_ by one.
void SweepMeasurement::discardLate(uint64_t pass, std::vector<SweepEvent>& events) {
    if (holds(passes_, pass)) {
        events.push_back({SweepEvent::Kind::kDiscarded, pass, {}});
        restartAverage();
    } else if (measured_ > 0 && holds(latestPasses_, pass)) {
        SweepEvent e{SweepEvent::Kind::kDiscarded, pass, {}};
        e.withdrawn = true;
        events.push_back(std::move(e));
        latest_ = std::move(previous_);
        latestPasses_ = std::move(previousPasses_);
        previous_ = {};
        previousPasses_.clear();
        --measured_;
        // A reference taken from it is taken again from the next one.
        if (holds(referencePasses_, pass)) {
            reference_.clear();
            referencePasses_.clear();
        }
    }
    // A pass still waiting is discarded as it is taken.
}

std::vector<SweepEvent> SweepMeasurement::follow() {
    std::vector<SweepEvent> events;
    if (!run_) return events;
    // Late reports come before the waiting pass, so a spoilt average is dropped before anything is
    // added to it. lateSeen_ makes each report count once.
    if (const uint64_t late = run_->lateTouched(); late > lateSeen_) {
        lateSeen_ = late;
        discardLate(late, events);
    }
    if (!run_->passReady()) return events;
    const uint64_t pass = run_->passNumber();
    if (run_->passTouched() || pass <= lateSeen_) {
        events.push_back({SweepEvent::Kind::kDiscarded, pass, {}});
        run_->nextPass();
        return events;
    }
    // Add first: nextPass() restarts the capture and hands it back to the audio thread.
    average_->add(run_->pass());
    passes_.push_back(pass);
    run_->nextPass();
    // An average of zero or less counts as one. With 3, the first two clean passes return no event
    // and the third carries the measurement.
    if (average_->passes() < std::max(settings_.average, 1)) return events;
    deconvolver_->deconvolve(average_->mean(), responses_);
    SweepResult result;
    const Status analysed = analyseSweep(plan_, responses_, settings_.analysis, result);
    if (analysed.ok()) {
        // Only a successful analysis shifts the results along; after a failure the older
        // measurement stays the newest. passes_ is copied here because restartAverage() clears it
        // below.
        previous_ = std::move(latest_);
        previousPasses_ = std::move(latestPasses_);
        latest_ = std::move(result);
        latestPasses_ = passes_;
        ++measured_;
        if (calibrationOn_ && reference_.empty()) {
            reference_ = latest_.response;
            referencePasses_ = latestPasses_;
        }
        events.push_back({SweepEvent::Kind::kMeasured, pass, {}});
    } else {
        events.push_back({SweepEvent::Kind::kFailed, pass, analysed.message()});
    }
    restartAverage();
    return events;
}

void SweepMeasurement::setCalibration(bool on) {
    calibrationOn_ = on;
    reference_.clear();
    referencePasses_.clear();
    if (on && measured_ > 0) {
        reference_ = latest_.response;
        referencePasses_ = latestPasses_;
    }
}

namespace {

bool sameFrequencies(const ResponseCurve& a, const ResponseCurve& b) {
    // Exact equality is meant: the caller subtracts point by point, by index.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].hz != b[i].hz) return false;
    return true;
}

std::string passNumbers(const std::vector<uint64_t>& passes) {
    std::string text = passes.size() == 1 ? "sweep " : "sweeps ";
    for (std::size_t i = 0; i < passes.size(); ++i) text += (i ? ", " : "") + std::to_string(passes[i]);
    return text;
}

}  // namespace

ResponseCurve SweepMeasurement::shownResponse() const {
    if (reference_.empty() || !sameFrequencies(reference_, latest_.response)) return latest_.response;
    ResponseCurve shown = latest_.response;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i].db -= reference_[i].db;
        // The difference of two phases can leave the wrapped range, as 170 less -170 gives 340, so
        // it is wrapped again.
        shown[i].degrees = wrapDegrees(shown[i].degrees - reference_[i].degrees);
    }
    return shown;
}

std::string SweepMeasurement::calibrationText() const {
    // Makes the same tests as shownResponse(), so the text agrees with the curve shown.
    if (!calibrationOn_) return {};
    if (reference_.empty()) return "calibration on, but no measurement yet to take as the reference";
    if (!sameFrequencies(reference_, latest_.response))
        return "calibration on but not applied: the reference (" + passNumbers(referencePasses_) +
               ") has other frequencies (the sweep or its analysis changed since)";
    return "calibration on: divided by the response of " + passNumbers(referencePasses_) +
           " (the reference), its delay included";
}

}  // namespace scopelab
