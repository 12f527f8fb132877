/*
 * Judges a measured response point by point against limit curves and puts the verdict into words.
 * judgeResponse walks the rows, collects each point's failures from the magnitude, phase and THD
 * curves and keeps the worst as that point's own. It then adds the flagged points, sorts by
 * frequency, picks the worst point of the whole and notes what the ranges left unjudged. The text
 * methods only read the finished verdict: commentLines starts with summaryText, which ends with
 * worstText. One ordering, worse(), decides both inside a point and between failing points, so the
 * two choices follow the same rule.
 */
#include "export/limits_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace scopelab {
namespace {

std::string decimals(double v, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", n, v);
    return text;
}
std::string hertz(double hz) { return decimals(hz, 1) + " Hz"; }
std::string db(double v) { return decimals(v, 3) + " dB"; }
std::string degrees(double v) { return decimals(v, 2) + " degrees"; }

// The one judgement of a point against one curve: how far beyond it (> 0
// fails), and why in words.
struct Check {
    // kNone ranks below the real limits.
    LimitKind kind = LimitKind::kNone;
    double excess = 0;
    std::string why;
};

// Where several limits fail, the worst is the magnitude's, then the THD's,
// then the phase's, each by its excess.
int rank(LimitKind kind) {
    switch (kind) {
        case LimitKind::kMagnitude: return 3;
        case LimitKind::kThd: return 2;
        case LimitKind::kPhase: return 1;
        case LimitKind::kNone: break;
    }
    return 0;
}
// The rank decides before the excess because the excesses have different units: 0.1 dB beyond a
// magnitude limit is worse than 40 degrees beyond a phase limit. Within one kind the larger excess
// wins. Equal excesses give false, so a loop that replaces its choice on true keeps the one it met
// first.
bool worse(LimitKind a, double aExcess, LimitKind b, double bExcess) {
    if (rank(a) != rank(b)) return rank(a) > rank(b);
    return aExcess > bExcess;
}

// The phase taken the turn nearest the middle of the bounds.
double nearestTurn(double measured, double lower, double upper) {
    // Phase repeats every 360 degrees, so whole turns are removed until the value lies within half
    // a turn of the middle. With bounds 170 to 200 the middle is 185; a measured -175 is one turn
    // below it and becomes 185, inside the bounds, where a direct comparison would fail it.
    const double middle = (lower + upper) / 2;
    return measured - 360 * std::round((measured - middle) / 360);
}

// Finds the row by exact equality, so the table must hold the very same double as the response
// row. flaggedThere can become true only when no row matched; a null table leaves it false, and
// the caller then reports a plain missing figure.
const DistortionRow* distortionAt(const DistortionTable* table, double hz, bool& flaggedThere) {
    flaggedThere = false;
    if (!table) return nullptr;
    for (const DistortionRow& r : table->rows) {
        if (r.hz == hz) return &r;
    }
    for (const DistortionRow& r : table->flagged) {
        if (r.hz == hz) flaggedThere = true;
    }
    return nullptr;
}

std::string rangeText(const LimitCurve& curve) {
    return hertz(curve.points.front().hz) + " to " + hertz(curve.points.back().hz);
}

}  // namespace

const char* verdictWord(PointVerdict verdict) {
    switch (verdict) {
        case PointVerdict::kPass: return "pass";
        case PointVerdict::kFail: return "fail";
        case PointVerdict::kFlagged: return "flagged";
        case PointVerdict::kNotJudged: return "not judged";
    }
    return "";
}

LimitsVerdict judgeResponse(const ResponseLimits& limits, const ResponseCurve& rows, const PreciseResponse& precise,
                            bool complete, const DistortionTable* distortion) {
    LimitsVerdict v;
    v.file = limits.name;
    v.limits = limits;
    v.complete = complete;
    for (const ResponseRow& row : rows) {
        JudgedPoint p;
        p.hz = row.hz;
        // The index is for display and lookup only, not for judging. A row without an exact
        // frequency match keeps -1.
        if (precise.available) {
            for (const PreciseRow& r : precise.rows) {
                if (r.hz == row.hz) p.index = r.index;
            }
        }
        std::vector<Check> failures;
        bool covered = false;
        // The least distance inside either magnitude bound; it stays infinite when no bound
        // applies and turns negative outside one. With bounds -0.5 and 0.5, a row at 0.2 dB has
        // 0.3 above it and 0.7 below it, so the margin is 0.3.
        double margin = std::numeric_limits<double>::infinity();
        if (limits.magnitude.covers(row.hz)) {
            covered = true;
            const LimitPoint bound = limits.magnitude.at(row.hz);
            if (bound.upper) {
                margin = std::min(margin, *bound.upper - row.db);
                if (row.db > *bound.upper)
                    failures.push_back({LimitKind::kMagnitude, row.db - *bound.upper,
                                        db(row.db - *bound.upper) + " above the upper limit " + db(*bound.upper)});
            }
            if (bound.lower) {
                margin = std::min(margin, row.db - *bound.lower);
                if (row.db < *bound.lower)
                    failures.push_back({LimitKind::kMagnitude, *bound.lower - row.db,
                                        db(*bound.lower - row.db) + " below the lower limit " + db(*bound.lower)});
            }
        }
        if (limits.phase.covers(row.hz)) {
            covered = true;
            const LimitPoint bound = limits.phase.at(row.hz);
            // Both phase bounds are read unchecked: unlike a magnitude bound, neither side may be
            // open here.
            const double phase = nearestTurn(row.degrees, *bound.lower, *bound.upper);
            if (phase > *bound.upper)
                failures.push_back({LimitKind::kPhase, phase - *bound.upper,
                                    degrees(phase - *bound.upper) + " above the upper phase limit " +
                                        degrees(*bound.upper)});
            if (phase < *bound.lower)
                failures.push_back({LimitKind::kPhase, *bound.lower - phase,
                                    degrees(*bound.lower - phase) + " below the lower phase limit " +
                                        degrees(*bound.lower)});
        }
        if (limits.thd.covers(row.hz)) {
            covered = true;
            const double most = *limits.thd.at(row.hz).upper;
            bool flaggedThere = false;
            const DistortionRow* d = distortionAt(distortion, row.hz, flaggedThere);
            // A point inside the THD curve that has no row in the table fails instead of passing
            // unseen. Its infinite excess puts it ahead of finite THD failures, though a magnitude
            // failure still outranks it.
            if (!d) {
                failures.push_back({LimitKind::kThd, std::numeric_limits<double>::infinity(),
                                    flaggedThere ? "no THD figure (the distortion is flagged at this point)"
                                                 : "no THD figure"});
            } else if (d->measured(2) && d->thdPercent() > most) {
                // The excess in dB re the limit (infinite over a limit of 0).
                const double excess = most > 0 ? 20 * std::log10(d->thdPercent() / most)
                                               : std::numeric_limits<double>::infinity();
                failures.push_back({LimitKind::kThd, excess,
                                    "THD " + decimals(d->thdPercent(), 6) + " % above the most " +
                                        decimals(most, 6) + " %"});
            }
        }
        if (!covered) {
            p.verdict = PointVerdict::kNotJudged;
            p.why = "outside the limits' range";
            ++v.notJudged;
        } else if (failures.empty()) {
            p.verdict = PointVerdict::kPass;
            // A point covered only by the phase or THD curve, or by a magnitude curve open on both
            // sides, passes with kNone, which keeps its infinite margin out of the search for the
            // closest point below.
            p.kind = std::isfinite(margin) ? LimitKind::kMagnitude : LimitKind::kNone;
            p.marginDb = margin;
            ++v.judged;
        } else {
            p.verdict = PointVerdict::kFail;
            // Points into failures, so nothing may be added to that vector until kind and excess
            // are copied out. p.why still lists each failure, not just the worst.
            const Check* worst = &failures.front();
            for (const Check& c : failures) {
                if (worse(c.kind, c.excess, worst->kind, worst->excess)) worst = &c;
            }
            p.kind = worst->kind;
            p.excess = worst->excess;
            p.marginDb = margin;
            for (const Check& c : failures) p.why += (p.why.empty() ? "" : "; ") + c.why;
            ++v.judged;
            ++v.failed;
        }
        v.points.push_back(std::move(p));
    }
    if (precise.available) {
        // Flagged points are not compared with the curves: one that lies outside every range still
        // counts and fails the whole.
        for (const PreciseRow& r : precise.flagged) {
            JudgedPoint p;
            p.index = r.index;
            p.hz = r.hz;
            p.verdict = PointVerdict::kFlagged;
            p.why = "flagged: " + preciseFlagText(r.flags);
            ++v.flagged;
            v.points.push_back(std::move(p));
        }
    }
    // Must come before worst is chosen, since worst is an index into the sorted points. Being
    // stable, the sort leaves a judged row ahead of a flagged point at the same frequency.
    std::stable_sort(v.points.begin(), v.points.end(),
                     [](const JudgedPoint& a, const JudgedPoint& b) { return a.hz < b.hz; });
    for (std::size_t i = 0; i < v.points.size(); ++i) {
        const JudgedPoint& p = v.points[i];
        // With a failure anywhere only failing points compete; otherwise only passes that have a
        // finite magnitude margin do. Both comparisons are strict, so a tie goes to the lower
        // frequency. A flagged point is never chosen.
        if (v.failed > 0) {
            if (p.verdict == PointVerdict::kFail &&
                (!v.worst || worse(p.kind, p.excess, v.points[*v.worst].kind, v.points[*v.worst].excess)))
                v.worst = i;
        } else if (p.verdict == PointVerdict::kPass && p.kind == LimitKind::kMagnitude &&
                   (!v.worst || p.marginDb < v.points[*v.worst].marginDb)) {
            v.worst = i;
        }
    }
    v.pass = v.judged > 0 && v.failed == 0 && v.flagged == 0 && complete;

    // What the ranges leave unjudged.
    if (!rows.empty()) {
        // The span is taken from the first and last row, so rows must arrive with frequencies
        // rising. Flagged points do not widen it.
        const double low = rows.front().hz, high = rows.back().hz;
        if (v.judged == 0) {
            v.notes.push_back("no measured point lies inside the limits' range (" + rangeText(limits.magnitude) +
                              "); the measurement spans " + hertz(low) + " to " + hertz(high) +
                              ": nothing judged, a failure");
        } else {
            // limits.crosstalk is not read here: a crosstalk is judged through the magnitude
            // curve, and magnitudeName supplies the right word for the note.
            for (const auto& [curve, name] : {std::pair{&limits.magnitude, limits.magnitudeName.c_str()},
                                              std::pair{&limits.phase, "phase"}, std::pair{&limits.thd, "THD"}}) {
                if (!curve->given()) continue;
                if (curve->points.front().hz < low || curve->points.back().hz > high) {
                    v.notes.push_back(std::string("the ") + name + " limits reach from " + rangeText(*curve) +
                                      ", the measurement from " + hertz(low) + " to " + hertz(high) +
                                      ": beyond it nothing is judged");
                }
            }
        }
        if (v.notJudged > 0)
            v.notes.push_back(std::to_string(v.notJudged) + (v.notJudged == 1 ? " point lies" : " points lie") +
                              " outside every limit's range: not judged");
    } else {
        v.notes.push_back("no point to judge: nothing was measured, a failure");
    }
    if (!complete) v.notes.push_back("the sweep is not complete: its later points are missing, a failure");
    return v;
}

std::string LimitsVerdict::worstText() const {
    if (!worst) return {};
    const JudgedPoint& p = points[*worst];
    if (p.verdict == PointVerdict::kFail) return "worst " + hertz(p.hz) + ": " + p.why;
    return "closest to a limit " + hertz(p.hz) + ": " + db(p.marginDb) + " inside";
}

std::string LimitsVerdict::summaryText() const {
    std::string text = "limits " + file + ": " + word();
    // Points outside every range are left out of the total. With 49 judged, 2 of them failed, and
    // 1 flagged, the text reads "2 of 50 points outside, 1 flagged (a failure)".
    const int32_t total = judged + flagged;
    if (total == 0) {
        text += ", no point judged";
    } else if (failed > 0) {
        text += ", " + std::to_string(failed) + " of " + std::to_string(total) + " points outside";
    } else {
        text += ", " + std::to_string(judged - failed) + " of " + std::to_string(total) + " points within";
    }
    if (flagged > 0) text += ", " + std::to_string(flagged) + " flagged (a failure)";
    if (!complete) text += ", the sweep not complete";
    if (const std::string w = worstText(); !w.empty()) text += "; " + w;
    return text;
}

std::vector<std::string> LimitsVerdict::commentLines() const {
    std::vector<std::string> lines{summaryText()};
    // The failing and flagged points, a few named.
    constexpr int kNamed = 8;
    std::string failing;
    int named = 0, all = 0;
    for (const JudgedPoint& p : points) {
        if (p.verdict != PointVerdict::kFail && p.verdict != PointVerdict::kFlagged) continue;
        ++all;
        // Counting goes on after the eighth name so the remainder can be stated: 11 bad points
        // give eight names and "and 3 more".
        if (named == kNamed) continue;
        failing += (named++ > 0 ? ", " : "") + hertz(p.hz) + " (" + p.why + ")";
    }
    if (all > named) failing += " and " + std::to_string(all - named) + " more";
    if (!failing.empty()) lines.push_back("limits failed at " + failing);
    for (const std::string& note : notes) lines.push_back("limits: " + note);
    return lines;
}

}  // namespace scopelab
