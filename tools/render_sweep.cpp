/*
 * Turns the sweep's command line options into measurement settings, follows the measurement while
 * the run goes on, and writes its results. addSweepOptions binds the options to a SweepOptions,
 * and readSweepOptions has to run after parsing, since it fills the settings made from them.
 * During the run SweepFollow::follow turns the measurement's events into counts and lines of text,
 * which summaryLines and missingText read at the end. The response itself is not kept here:
 * summaryLines, writeOutputs and withSweepMember fetch it from the measurement through sweepShown.
 * SweepFollow holds a reference to the options, so they must outlive it.
 */
#include "tools/render_sweep.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"
#include "tools/json_values.h"
#include "tools/render_response.h"
#include "ui/response_report_image.h"
#include "views/impulse_panel.h"
#include "views/response_report.h"

namespace scopelab::render {
namespace {

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// The parser writes straight into the members of `o`, so `o` must stay in place until the command
// line is parsed. The optional members stay empty when their option is absent, which is how
// readSweepOptions tells a default from a given value.
void addSweepOptions(CLI::App& app, SweepOptions& o) {
    app.add_option("--impulse-wav", o.impulseWav,
                   "write the impulse response of a sweep measurement (an expsweep row) as a mono float WAV at the rate");
    app.add_option("--sweep-start", o.startHz, "the exponential sweep's start frequency in Hz (default 10)");
    app.add_option("--sweep-stop", o.stopHz, "its stop frequency in Hz (default half the rate)");
    app.add_option("--sweep-level", o.levelDbfs, "its level in dBFS, at most 0 (default 0, the stepped sine's level)");
    // Exactly two values are demanded, so the vector holds none or two, and readSweepOptions may
    // index both after testing only for empty. The same holds for --gate.
    app.add_option("--sweep-fades", o.fades, "IN,OUT: its fades in octaves of the sweep (default 0.5,0.0625)")
        ->delimiter(',')
        ->expected(2)
        ->type_name("IN,OUT");
    app.add_option("--sweep-tail", o.tailMs, "what is captured after the sweep, in ms (default 500)");
    // The range is enforced by the parser, so readSweepOptions copies the value without a check of
    // its own.
    app.add_option("--sweep-average", o.average, "passes of the sweep averaged into one measurement (default 1)")
        ->check(CLI::Range(1, 1000));
    app.add_option("--gate", o.gate,
                   "BEFORE,AFTER: the sweep's time gate in ms before and after the impulse response's peak "
                   "(default 10,100)")
        ->delimiter(',')
        ->expected(2)
        ->type_name("BEFORE,AFTER");
    // Kept as text because it takes a number or a word; readSweepOptions tells them apart.
    app.add_option("--frd-points", o.points,
                   "N: the sweep's response at N log-spaced points (2 to 100000, default 1000); all: at every bin "
                   "of the gate's transform (refused beyond the FRD reader's 100000 points)")
        ->type_name("N|all");
    app.add_flag("--delay-removed", o.delayRemoved,
                 "the sweep's phase with the delay removed (the comments name the delay removed)");
}

// The settings are built in a local and stored at the end, so a refused option leaves `o.settings`
// as it was. An option not given keeps the default that SweepMeasurementSettings carries.
Status readSweepOptions(SweepOptions& o) {
    SweepMeasurementSettings s;
    if (o.startHz) s.sweep.startHz = *o.startHz;
    if (o.stopHz) s.sweep.stopHz = *o.stopHz;
    if (o.levelDbfs) {
        // The finite test is needed beside the bounds: a NaN compares false with both and would
        // pass them.
        if (!finite(*o.levelDbfs) || *o.levelDbfs > 0 || *o.levelDbfs < -120)
            return Status::failure("--sweep-level " + generalText(*o.levelDbfs) + ": give -120 to 0 dBFS");
        // From dBFS to a linear amplitude: 0 gives 1, -20 gives 0.1 and -120 gives 0.000001.
        s.sweep.level = std::pow(10.0, *o.levelDbfs / 20);
    }
    if (!o.fades.empty()) {
        s.sweep.fadeInOctaves = o.fades[0];
        s.sweep.fadeOutOctaves = o.fades[1];
    }
    if (o.tailMs) s.sweep.tailMs = *o.tailMs;
    s.average = o.average;
    if (!o.gate.empty()) {
        for (double g : o.gate) {
            if (!finite(g) || g < 0 || g > 60000)
                return Status::failure("--gate " + generalText(o.gate[0]) + "," + generalText(o.gate[1]) +
                                       ": each side must be 0 to 60000 ms");
        }
        // The side before the peak may be 0, which starts the gate at the peak, but with 0 after
        // it as well the gate would have no length.
        if (o.gate[1] <= 0) return Status::failure("--gate: the side after the peak must be above 0 ms");
        s.analysis.gateBeforeMs = o.gate[0];
        s.analysis.gateAfterMs = o.gate[1];
    }
    if (o.points == "all") {
        s.analysis.everyBin = true;
    } else if (!o.points.empty()) {
        double n = 0;
        // The number is held as a double until it has passed the range test, so the cast to
        // int32_t below cannot overflow. An empty text reaches neither branch and keeps the
        // default count.
        if (readWholeNumber(o.points, n, /*plusSign=*/false) != WholeNumber::kFinite || n != std::floor(n) || n < 2 ||
            n > kSweepMostPoints)
            return Status::failure("--frd-points " + o.points + ": give 2 to " + std::to_string(kSweepMostPoints) +
                                   " points, or all");
        s.analysis.points = static_cast<int32_t>(n);
    }
    s.analysis.removeDelay = o.delayRemoved;
    o.settings = s;
    return {};
}

// A limit with room to spare. With a capture of 48000 samples and blocks of 512, a pass takes
// ceil(93.75) + 2 = 96 blocks; 3 measurements of 2 passes give 6 + 2 = 8 passes, so the limit is 2
// * 8 * 96 = 1536 blocks. A block or average below 1 counts as 1.
int64_t sweepRunBlocks(const SweepPlan& plan, int32_t block, int64_t measurements, int32_t average) {
    const double blocksPerPass = std::ceil(static_cast<double>(plan.captureLength()) / std::max(block, 1)) + 2;
    // Multiplied as doubles, so a huge count of measurements cannot overflow an integer.
    const double passes = static_cast<double>(measurements) * std::max(average, 1) + 2;
    // Capped before the cast, which keeps the result within int64_t.
    return static_cast<int64_t>(std::min(2.0 * passes * blocksPerPass, 1e9));
}

// Each event is counted once, so the totals depend on this being called until the measurement has
// no more events to give.
void SweepFollow::follow(SweepMeasurement& m) {
    for (const SweepEvent& e : m.follow()) {
        switch (e.kind) {
            case SweepEvent::Kind::kMeasured: ++measured_; break;
            case SweepEvent::Kind::kFailed:
                // The first refusal is kept; later ones do not replace its message.
                if (refused_.empty()) refused_ = e.message;
                break;
            case SweepEvent::Kind::kDiscarded:
                // A dropout found late withdrew the measurement the pass made.
                if (e.withdrawn && measured_ > 0) --measured_;
                // Recorded whether or not the pass is retaken, so the summary's count of discarded
                // sweeps covers both cases.
                discarded_.push_back(e.pass);
                // The retakes are a budget for the whole run, not for each pass. With --retake 1
                // and dropouts in passes 3 and 5, pass 3 is taken again as retake 1 of 1 and pass
                // 5 falls to the other branch.
                if (retaken_ < retake_) {
                    ++retaken_;
                    said_.push_back("sweep " + std::to_string(e.pass) +
                                    " was discarded: a dropout came during it; it is taken again (retake " +
                                    std::to_string(retaken_) + " of " + std::to_string(retake_) + ")");
                } else {
                    // The measurement it belonged to has every point missing.
                    notRetaken_.push_back(e.pass);
                    // counted() adds this to measured_, so a lost measurement still counts. If
                    // measured_ was 3 and the pass withdrew one, there are now 2 measured and 1
                    // missing, and counted() is 3 again.
                    ++missing_;
                    // A retaken pass leaves the average alone; it is restarted here, where the
                    // pass is given up.
                    m.restartAverage();
                    said_.push_back("sweep " + std::to_string(e.pass) +
                                    " was discarded: a dropout came during it, and no retake is left (--retake " +
                                    std::to_string(retake_) + "): its measurement has every point missing");
                }
                break;
        }
    }
}

// With passes 4 and 7 lost and no retakes allowed this reads "sweeps 4, 7 were discarded (a
// dropout came during them) and not taken again (--retake 0): 2 measurements with every point
// missing".
std::string SweepFollow::missingText() const {
    if (notRetaken_.empty()) return {};
    std::string numbers;
    for (std::size_t i = 0; i < notRetaken_.size(); ++i) numbers += (i ? ", " : "") + std::to_string(notRetaken_[i]);
    return std::string(notRetaken_.size() == 1 ? "sweep " : "sweeps ") + numbers +
           (notRetaken_.size() == 1 ? " was" : " were") + " discarded (a dropout came during " +
           (notRetaken_.size() == 1 ? "it" : "them") + ") and not taken again (--retake " + std::to_string(retake_) +
           "): " + std::to_string(missing_) + " measurement" + (missing_ == 1 ? "" : "s") + " with every point missing";
}

// Works on the finished JSON text: it is parsed, extended and written again. Before the first
// measurement the member holds just the counts of measurements and passes, so a reader must not
// expect "points" to be there.
std::string withSweepMember(const std::string& viewsJson, const SweepMeasurement& m) {
    Json document = Json::parse(viewsJson);
    Json sweep = Json::object();
    const SweepShown shown = sweepShown(m);
    sweep["measurements"] = m.measured();
    sweep["passes"] = shown.passes;
    if (m.measured() > 0) {
        const SweepResult& r = shown.result;
        sweep["length"] = shown.plan.length;
        sweep["rate"] = shown.plan.rate;
        sweep["delay_samples"] = jsonNumber(r.delaySamples);
        sweep["delay_removed_samples"] = jsonNumber(r.removedDelaySamples);
        // JSON has no infinity or NaN, so a floor without a finite value becomes null.
        sweep["noise_floor_db"] = std::isfinite(r.noiseFloorDb) ? jsonNumber(r.noiseFloorDb) : Json();
        sweep["gate_ms"] = Json::array({jsonNumber(shown.settings.analysis.gateBeforeMs),
                                        jsonNumber(shown.settings.analysis.gateAfterMs)});
        Json points = Json::array();
        for (const ResponseRow& row : shown.response)
            points.push_back(Json::array({jsonNumber(row.hz), jsonNumber(row.db), jsonNumber(row.degrees)}));
        sweep["points"] = std::move(points);
    }
    document["sweep"] = std::move(sweep);
    // The whole document is written anew, so "trace", which viewsJson names in its own call, is
    // named again beside "points".
    return writtenJson(document, {"trace", "points"});
}

// The first line comes from the counts kept by follow(), such as "2 complete sweep measurements, 1
// sweep discarded for a dropout"; the description after it comes from the measurement, and is left
// out when that holds none.
std::vector<std::string> SweepFollow::summaryLines(const SweepMeasurement& m) const {
    std::vector<std::string> lines;
    std::string counted = std::to_string(measured_) + " complete sweep measurement" + (measured_ == 1 ? "" : "s");
    if (!discarded_.empty())
        counted += ", " + std::to_string(discarded_.size()) + " sweep" + (discarded_.size() == 1 ? "" : "s") +
                   " discarded for a dropout";
    lines.push_back(counted);
    if (m.measured() == 0) return lines;
    const SweepShown shown = sweepShown(m);
    for (const std::string& line : sweepDescription(shown)) lines.push_back(line);
    return lines;
}

// A failed output does not stop the others: each one asked for is tried, and the result is false
// if one or more failed. `judged` goes to the FRD and the report; the distortion and impulse files
// are made from the sweep alone.
bool SweepFollow::writeOutputs(const ResponseOutputs& response, const SweepMeasurement& m,
                               const ResponseShown& judged, std::time_t when) const {
    bool ok = true;
    auto check = [&ok](const Status& written) {
        if (written.ok()) return;
        std::fprintf(stderr, "scopelab-render: %s\n", written.message().c_str());
        ok = false;
    };
    const SweepShown shown = sweepShown(m);
    if (!response.frd.empty()) check(writeSweepFrd(response.frd, shown, judged, when));
    if (!response.distortion.empty()) check(writeSweepDistortion(response.distortion, shown, when));
    if (!options_.impulseWav.empty()) check(writeSweepImpulse(options_.impulseWav, shown, when));
    if (response.wantsImage()) {
        const ResponseShown& picture = judged;
        // Laid out once, so the PNG and the SVG show the same picture.
        const ReportPicture laid = layoutSweepReport(picture, shown);
        for (const auto& [path, format] : {std::pair{response.png, ReportFormat::kPng},
                                           std::pair{response.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            // Without a measured response the file is reported as a failure rather than written as
            // an empty report, once for each path given.
            if (picture.measured.empty()) {
                check(Status::failure("nothing written to " + path + ": no sweep measured yet"));
                continue;
            }
            check(writeResponseReport(path, laid, format));
        }
    }
    return ok;
}

}  // namespace scopelab::render
