#include "measure/sweep_measurement.h"

#include <cmath>

namespace scopelab {

SweepMeasurement::SweepMeasurement() = default;
SweepMeasurement::~SweepMeasurement() = default;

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
    run_.reset();
    average_.reset();
    passes_.clear();
    latestPasses_.clear();
    latest_ = {};
    measured_ = 0;
    int32_t row = -1;
    for (int32_t k = 0; k < table.commtotal && k < kTableCapacity; ++k) {
        if (table.cmnd0[k] == kOpExpSweep) row = k;
    }
    if (row < 0) return nullptr;
    SweepPlan p;
    if (!plan(table.cmnd4[row], rate, p).ok()) return nullptr;
    auto run = std::make_shared<SweepRun>(p);
    const bool samePlan = deconvolver_ && p.rate == plan_.rate && p.length == plan_.length &&
                          p.tail == plan_.tail && p.cycles == plan_.cycles && p.level == plan_.level &&
                          p.fadeIn == plan_.fadeIn && p.fadeOut == plan_.fadeOut && p.stopHz == plan_.stopHz &&
                          p.startHz == plan_.startHz;
    if (!samePlan) deconvolver_ = std::make_unique<SweepDeconvolver>(p, run->sent());
    plan_ = p;
    average_ = std::make_unique<SweepAverage>(p.captureLength());
    run_ = run;
    return run;
}

void SweepMeasurement::restartAverage() {
    if (!run_) return;
    average_ = std::make_unique<SweepAverage>(plan_.captureLength());
    passes_.clear();
}

std::vector<SweepEvent> SweepMeasurement::follow() {
    std::vector<SweepEvent> events;
    if (!run_ || !run_->passReady()) return events;
    const uint64_t pass = run_->passNumber();
    if (run_->passTouched()) {
        events.push_back({SweepEvent::Kind::kDiscarded, pass, {}});
        run_->nextPass();
        return events;
    }
    average_->add(run_->pass());
    passes_.push_back(pass);
    run_->nextPass();
    if (average_->passes() < std::max(settings_.average, 1)) return events;
    deconvolver_->deconvolve(average_->mean(), responses_);
    SweepResult result;
    const Status analysed = analyseSweep(plan_, responses_, settings_.analysis, result);
    if (analysed.ok()) {
        latest_ = std::move(result);
        latestPasses_ = passes_;
        ++measured_;
        events.push_back({SweepEvent::Kind::kMeasured, pass, {}});
    } else {
        events.push_back({SweepEvent::Kind::kFailed, pass, analysed.message()});
    }
    restartAverage();
    return events;
}

}  // namespace scopelab
