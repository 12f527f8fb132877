/*
 * Builds one JSON document from a finished run and hands it as text to the file writer.
 * resultsJson lays out the top level: runJson fills the run block from the first channel alone,
 * then pointsJson and limitsJson run for each channel and for the transfer function, and
 * overallVerdict sums up their verdicts. Verdicts are joined to points by frequency, distortion by
 * sweep index or frequency. Keys are written even when they have no value, with null, an empty
 * list or a neutral value in place, so a reader can rely on their presence. The ordered JSON type
 * keeps insertion order, so the order of assignments is the layout of the file.
 */
#include "export/results_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "base/replace_file.h"

namespace scopelab {
namespace {

using Json = nlohmann::ordered_json;

// JSON has no notation for infinity or NaN, so measured doubles pass through here and such values
// become an explicit null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The flags' names, as the schema lists them.
constexpr std::pair<uint16_t, const char*> kPointFlags[] = {
    {precise_flags::kShortWindow, "short_window"},       {precise_flags::kDegenerate, "degenerate"},
    {precise_flags::kNetworkChanged, "network_changed"}, {precise_flags::kDropout, "dropout"},
    {precise_flags::kSilentReference, "silent_reference"}, {precise_flags::kUncertain, "uncertain"},
    {precise_flags::kNotSettled, "not_settled"},          {precise_flags::kDelayUnknown, "delay_unknown"},
};
constexpr std::pair<uint16_t, const char*> kDistortionFlags[] = {
    {distortion_flags::kWeakFundamental, "weak_fundamental"},
    {distortion_flags::kUnsolvable, "unsolvable"},
};

// Names come out in the table's order, not by bit value, and a bit without a table entry is
// dropped silently, so a new flag needs a row in its table to appear. With kDropout and
// kShortWindow set the list is ["short_window", "dropout"]; with no bits set it is empty. The
// table is taken by reference to an array so that its length N is deduced.
template <std::size_t N>
Json flagNames(uint16_t flags, const std::pair<uint16_t, const char*> (&names)[N]) {
    Json list = Json::array();
    for (const auto& [bit, name] : names) {
        if (flags & bit) list.push_back(name);
    }
    return list;
}

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added later. The final return covers a value outside the enumerators.
const char* calibrationState(PreciseCalibration c) {
    switch (c) {
        case PreciseCalibration::kOff: return "off";
        case PreciseCalibration::kApplied: return "applied";
        case PreciseCalibration::kNoReference: return "no_reference";
        case PreciseCalibration::kOtherPlan: return "other_plan";
        case PreciseCalibration::kOtherPath: return "other_path";
    }
    return "off";
}

// `noise`: the table measured THD+N and the noise (a sweep's does not).
Json distortionJson(const DistortionRow& d, bool usable, bool noise = true) {
    Json harmonics = Json::array(), uncertainties = Json::array();
    // Harmonic k sits in slot k - 2 of the row's arrays, so H2 is slot 0 and H5 slot 3. An
    // unmeasured harmonic still adds a null to both lists, which keeps their length fixed and lets
    // a reader find a harmonic by its position.
    for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
        const bool there = usable && d.measured(k);
        harmonics.push_back(there ? number(d.harmonicDb[static_cast<std::size_t>(k - 2)]) : Json(nullptr));
        uncertainties.push_back(there ? number(d.harmonicUncertaintyDb[static_cast<std::size_t>(k - 2)])
                                      : Json(nullptr));
    }
    Json j;
    j["fundamental_dbfs"] = usable ? number(d.fundamentalDb) : Json(nullptr);
    j["harmonics_db"] = std::move(harmonics);
    j["harmonic_uncertainty_db"] = std::move(uncertainties);
    // THD is given only when the second harmonic was measured; THD+N below does not depend on
    // that, but on the table having measured noise. One can therefore be null while the other has
    // a value.
    j["thd_percent"] = usable && d.measured(2) ? number(d.thdPercent()) : Json(nullptr);
    j["thd_n_percent"] = usable && noise ? number(d.thdNoisePercent()) : Json(nullptr);
    j["noise_dbfs"] = usable && noise ? number(d.noiseDb) : Json(nullptr);
    j["flags"] = flagNames(d.distortionFlags, kDistortionFlags);
    return j;
}

// Looks through the good rows first, then the flagged ones, and reports through `usable` which
// list matched. `usable` is left untouched when nothing matches, so the caller initialises it. The
// pointer refers into `t` and is valid only as long as the table is.
const DistortionRow* findDistortion(const DistortionTable& t, int32_t index, bool& usable) {
    for (const DistortionRow& r : t.rows) {
        if (r.index == index) return usable = true, &r;
    }
    for (const DistortionRow& r : t.flagged) {
        if (r.index == index) return usable = false, &r;
    }
    return nullptr;
}

// The frequencies are compared exactly, so a match needs the very same double in both tables; a
// rounded or recomputed frequency finds nothing. Flagged rows are not searched, which is why the
// caller can pass the result on as usable.
const DistortionRow* distortionAtHz(const DistortionTable& t, double hz) {
    for (const DistortionRow& r : t.rows) {
        if (r.hz == hz) return &r;
    }
    return nullptr;
}

// Also an exact comparison: the judged point must carry the same double as the row. Null means
// either that no limits were given or that this frequency was not judged, and addVerdict writes
// both cases as null.
const JudgedPoint* findVerdict(const ResponseShown& shown, double hz) {
    if (!shown.limits) return nullptr;
    for (const JudgedPoint& p : shown.limits->points) {
        if (p.hz == hz) return &p;
    }
    return nullptr;
}

void addVerdict(Json& point, const ResponseShown& shown, double hz) {
    const JudgedPoint* v = findVerdict(shown, hz);
    point["verdict"] = v ? Json(verdictWord(v->verdict)) : Json(nullptr);
    point["verdict_reason"] = v && !v->why.empty() ? Json(v->why) : Json(nullptr);
}

// Null while comparing when the frequency has no row in the difference, as for a point outside the
// reference's range.
const ResponseRow* exportedAt(const ResponseShown& shown, double hz) {
    for (const ResponseRow& r : shown.exported()) {
        if (r.hz == hz) return &r;
    }
    return nullptr;
}

Json pointsJson(const ResponseShown& shown, const DistortionTable& distortion) {
    Json points = Json::array();
    // Without the precise detector the exported rows are the whole list, so while comparing, a
    // frequency outside the reference's range is missing altogether. The precise branch below
    // keeps such a point and gives it null values. Both branches write the same keys in the same
    // order; keep them in step when adding one.
    if (!shown.precise) {
        for (const ResponseRow& r : shown.exported()) {
            Json p;
            p["index"] = nullptr;
            p["hz"] = number(r.hz);
            p["db"] = number(r.db);
            p["degrees"] = number(r.degrees);
            p["uncertainty_db"] = nullptr;
            p["uncertainty_degrees"] = nullptr;
            p["flagged"] = false;
            p["flags"] = Json::array();
            p["dropouts"] = 0;
            p["beyond_calibration_file"] = false;
            // A sweep's harmonics at the same frequency, as its distortion file has them.
            const DistortionRow* d = shown.sweep ? distortionAtHz(distortion, r.hz) : nullptr;
            p["distortion"] = d ? distortionJson(*d, true, distortion.noiseMeasured) : Json(nullptr);
            addVerdict(p, shown, r.hz);
            points.push_back(std::move(p));
        }
        return points;
    }
    // The precise points and the flagged ones, in the sweep's order.
    std::vector<std::pair<const PreciseRow*, bool>> rows;
    // The pointers refer into `shown`, which is not changed here, so sorting moves only small
    // pairs and no rows are copied. Good rows with indices 0 and 2 and a flagged row with index 1
    // come out as 0, 1, 2.
    for (const PreciseRow& r : shown.preciseInfo.rows) rows.push_back({&r, false});
    for (const PreciseRow& r : shown.preciseInfo.flagged) rows.push_back({&r, true});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first->index < b.first->index; });
    for (const auto& [row, flagged] : rows) {
        Json p;
        p["index"] = row->index;
        p["hz"] = number(row->hz);
        // The values the FRD holds (the difference while comparing); a
        // flagged point's own while not comparing.
        const ResponseRow* shownRow = flagged ? nullptr : exportedAt(shown, row->hz);
        // A good point takes its exported value, and a flagged one its own value when not
        // comparing. The rest get null: a good point without a difference, and a flagged point
        // while comparing, whose absolute level would otherwise stand among differences.
        if (shownRow) {
            p["db"] = number(shownRow->db);
            p["degrees"] = number(shownRow->degrees);
        } else if (flagged && !shown.comparing()) {
            p["db"] = number(row->db);
            p["degrees"] = number(row->degrees);
        } else {
            p["db"] = nullptr;
            p["degrees"] = nullptr;
        }
        p["uncertainty_db"] = number(row->uncertaintyDb);
        p["uncertainty_degrees"] = number(row->uncertaintyDegrees);
        p["flagged"] = flagged;
        p["flags"] = flagNames(row->flags, kPointFlags);
        p["dropouts"] = row->dropouts;
        p["beyond_calibration_file"] = row->beyondCalibrationFile;
        // Starts as false because findDistortion sets it only on a match. A flagged distortion row
        // is still written, with its flags but null values, while a point without any row gets
        // null for the whole object.
        bool usable = false;
        const DistortionRow* d = findDistortion(distortion, row->index, usable);
        p["distortion"] = d ? distortionJson(*d, usable) : Json(nullptr);
        addVerdict(p, shown, row->hz);
        points.push_back(std::move(p));
    }
    return points;
}

Json limitsJson(const ResponseShown& shown) {
    if (!shown.limits) return nullptr;
    const LimitsVerdict& v = *shown.limits;
    Json j;
    j["file"] = v.file;
    j["verdict"] = v.word();
    j["summary"] = v.summaryText();
    j["judged"] = v.judged;
    j["failed"] = v.failed;
    j["flagged"] = v.flagged;
    j["not_judged"] = v.notJudged;
    j["complete"] = v.complete;
    if (v.worst) {
        // `worst` is an index into `points`, so the two must come from the same judging.
        const JudgedPoint& w = v.points[*v.worst];
        Json worst;
        worst["hz"] = number(w.hz);
        worst["verdict"] = verdictWord(w.verdict);
        worst["text"] = v.worstText();
        j["worst"] = std::move(worst);
    } else {
        j["worst"] = nullptr;
    }
    j["notes"] = v.notes;
    return j;
}

Json calibrationFileJson(const CalibrationNote& note) {
    if (!note.applied) return nullptr;
    Json j;
    j["name"] = note.name;
    j["phase"] = note.phase;
    j["sensitivity"] = note.sensitivityLine.empty() ? Json(nullptr) : Json(note.sensitivityLine);
    j["beyond"] = note.beyond;
    return j;
}

// The devices and the script come from `results`, everything else from `shown`, which the caller
// takes from the first channel. Settings that differ in a further channel do not show up here.
Json runJson(const RunResults& results, const ResponseShown& shown) {
    const PreciseResponse& p = shown.preciseInfo;
    Json run;
    run["rate"] = shown.summary.rate;
    run["block"] = shown.summary.block;
    run["sweep_steps"] = shown.summary.steps;
    run["complete"] = shown.summary.complete;
    run["input_device"] = results.inputDevice;
    run["output_device"] = results.outputDevice;
    run["script"] = results.script;
    run["detector"] = shown.precise ? "precise" : shown.sweep ? "sweep" : "readouts";
    run["detector_text"] = shown.detectorText();
    if (shown.precise) {
        Json window;
        window["start_min"] = p.windowStartMin;
        window["start_max"] = p.windowStartMax;
        window["length_min"] = p.windowLengthMin;
        window["length_max"] = p.windowLengthMax;
        run["window"] = std::move(window);
        // A negative loop delay means that none is known, so it becomes null instead of a number a
        // reader might use.
        run["loop_delay_samples"] = p.loopDelay >= 0 ? number(p.loopDelay) : Json(nullptr);
    } else {
        run["window"] = nullptr;
        // A sweep's delay is its impulse response's peak.
        run["loop_delay_samples"] = shown.sweep ? number(shown.sweepDelaySamples) : Json(nullptr);
    }
    Json latency;
    latency["known"] = shown.precise && p.knownLatency.known;
    latency["frames"] = shown.precise && p.knownLatency.known ? Json(p.knownLatency.total()) : Json(nullptr);
    latency["pacer"] = shown.precise && p.knownLatency.known ? Json(p.knownLatency.pacer) : Json(nullptr);
    latency["periods"] = shown.precise && p.knownLatency.known ? Json(p.knownLatency.periods) : Json(nullptr);
    latency["server"] = shown.precise && p.knownLatency.known ? Json(p.knownLatency.server) : Json(nullptr);
    // Tested separately from the known latency: the figure here is what the phase carries, with a
    // negative value standing for none.
    latency["in_phase"] = shown.precise && p.latencyInPhase() >= 0 ? Json(p.latencyInPhase()) : Json(nullptr);
    latency["text"] = shown.knownLatencyText();
    run["path_latency"] = std::move(latency);
    Json calibration;
    // The other detectors tell only two states apart, and one calibrated point is enough for
    // "applied": 12 of 49 points gives "applied", and the text below carries the finer wording.
    calibration["state"] = shown.precise ? calibrationState(p.calibration)
                                         : (shown.summary.calibratedPoints > 0 ? "applied" : "off");
    calibration["reason"] = shown.precise && !p.calibrationWhy.empty() ? Json(p.calibrationWhy) : Json(nullptr);
    calibration["text"] = shown.calibrationWords();
    run["calibration"] = std::move(calibration);
    Json dropouts;
    Json touched = Json::array();
    if (shown.precise) {
        // Only the first `kept` entries of `last` are read. The total written below comes from its
        // own counter, not from the length of this list.
        for (int32_t i = 0; i < p.dropoutRecord.kept; ++i) {
            const DropoutRecord::Touched& t = p.dropoutRecord.last[static_cast<std::size_t>(i)];
            // A braced list whose items are all pairs starting with a string becomes a JSON
            // object, so each entry is appended as {"sweep": ..., "dropouts": ...}.
            touched.push_back({{"sweep", t.sweep}, {"dropouts", t.dropouts}});
        }
    }
    dropouts["sweeps_touched"] = shown.precise ? p.dropoutRecord.sweeps : 0;
    dropouts["touched"] = std::move(touched);
    dropouts["text"] = shown.precise ? p.dropoutText() : std::string();
    run["dropouts"] = std::move(dropouts);
    run["sweep"] = shown.precise ? Json(p.sweep) : Json(nullptr);
    run["merged_sweeps"] = shown.precise ? Json(p.mergedSweeps) : Json::array();
    run["point_set"] = shown.pointSetText();
    run["reference"] = shown.reference ? Json(shown.reference->name()) : Json(nullptr);
    run["compare"] = shown.comparing();
    return run;
}

}  // namespace

// The first failure decides and ends the search. A channel without limits neither fails nor counts
// as judged: if left passes and right has no limits the result is "pass", and if nothing has
// limits, or there are no channels, it is "none".
std::string overallVerdict(const RunResults& results) {
    bool judged = false;
    // Returns true for a channel without limits so that the loop goes on, and notes in `judged`
    // whether limits were seen at all, which tells "pass" from "none" at the end.
    auto judge = [&judged](const ResponseShown& shown) {
        if (!shown.limits) return true;
        judged = true;
        return shown.limits->pass;
    };
    for (const ChannelResults& c : results.channels) {
        if (!judge(c.shown)) return "fail";
    }
    if (results.transfer && !judge(results.transfer->shown)) return "fail";
    return judged ? "pass" : "none";
}

std::string resultsJson(const RunResults& results, std::time_t when) {
    Json doc;
    doc["format"] = "scopelab results";
    doc["version"] = kResultsVersion;
    doc["program"] = "scopelab " SCOPELAB_VERSION;
    doc["written"] = utcDateText(when);
    // Stands in for the first channel when none was measured, since front() on an empty vector is
    // undefined. Being static, it outlives the reference passed to runJson, and the run block then
    // holds default values.
    static const ChannelResults kNone{};
    doc["run"] = runJson(results, results.channels.empty() ? kNone.shown : results.channels.front().shown);
    Json channels = Json::array();
    for (const ChannelResults& c : results.channels) {
        Json channel;
        channel["name"] = c.name;
        channel["buffer"] = c.buffer.empty() ? Json(nullptr) : Json(c.buffer);
        channel["role"] = c.role;
        channel["description"] = c.shown.channelText.empty() ? Json(nullptr) : Json(c.shown.channelText);
        channel["calibration_file"] = calibrationFileJson(c.shown.preciseInfo.calibrationFile);
        channel["points"] = pointsJson(c.shown, c.distortion);
        channel["limits"] = limitsJson(c.shown);
        channel["limits_note"] = c.shown.limitsNotJudged.empty() ? Json(nullptr) : Json(c.shown.limitsNotJudged);
        channel["verdict"] = c.shown.limits ? c.shown.limits->word() : "none";
        channels.push_back(std::move(channel));
    }
    doc["channels"] = std::move(channels);
    if (results.transfer) {
        const TransferResults& t = *results.transfer;
        Json transfer;
        transfer["name"] = t.name;
        transfer["measured"] = t.measured;
        transfer["reference"] = t.reference;
        transfer["description"] = t.shown.channelText;
        // The transfer function has no distortion of its own, so an empty table is passed and each
        // point's "distortion" is null.
        transfer["points"] = pointsJson(t.shown, DistortionTable{});
        transfer["limits"] = limitsJson(t.shown);
        transfer["limits_note"] = t.shown.limitsNotJudged.empty() ? Json(nullptr) : Json(t.shown.limitsNotJudged);
        transfer["verdict"] = t.shown.limits ? t.shown.limits->word() : "none";
        doc["transfer"] = std::move(transfer);
    } else {
        doc["transfer"] = nullptr;
    }
    doc["verdict"] = overallVerdict(results);
    // Bytes that are not UTF-8 (a device's name) are replaced, never thrown over.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Status writeResultsJson(const std::string& path, const RunResults& results, std::time_t when) {
    // The whole document is built in memory before the file is replaced, so an exception while
    // building it leaves the existing file untouched.
    Status written = replaceFileContents(path, resultsJson(results, when));
    if (!written.ok()) return Status::failure("cannot write " + path + ": " + written.message());
    return {};
}

}  // namespace scopelab
