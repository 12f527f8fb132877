/*
 * Turns the harmonic fit held in a sweep's points into rows of levels and distortion ratios, and
 * words the notes that go with them. distortionTable walks the points once and sends each row to
 * rows or to flagged, by its flags and by whether its ratios are finite. The text methods then
 * read those two lists without changing them, so the table has to be built first. Harmonic h sits
 * at index h - 2 in the fit, in the row and in the uncertainties alike.
 */
#include "measure/precise_distortion.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number_text.h"
#include "measure/precise_response.h"

namespace scopelab {
namespace {

// Zero, negative, infinite and NaN ratios take the floor, so log10 never sees them. A ratio of
// 0.001 gives -60 dB; 1e-16 would give -320 and is raised to -300.
double decibels(double ratio) {
    return ratio > 0 && std::isfinite(ratio) ? std::max(kDistortionFloorDb, 20 * std::log10(ratio)) : kDistortionFloorDb;
}

}  // namespace

// The point's own reasons come first, from preciseFlagText, then the distortion's; with no known
// bit set in either the text is empty.
std::string distortionFlagText(uint16_t flags, uint16_t distortionFlags) {
    std::string text = preciseFlagText(flags);
    auto add = [&](uint16_t flag, const char* why) {
        if (!(distortionFlags & flag)) return;
        if (!text.empty()) text += "; ";
        text += why;
    };
    add(distortion_flags::kWeakFundamental, "fundamental too weak for a distortion figure");
    add(distortion_flags::kUnsolvable, "harmonics not separable over the window");
    return text;
}

DistortionTable distortionTable(const PreciseSweep& sweep) {
    DistortionTable out;
    out.rate = sweep.rate;
    out.block = sweep.block;
    out.steps = sweep.steps;
    out.complete = sweep.complete;
    out.knownLatency = sweep.knownLatency;
    const double nyquist = sweep.rate / 2.0;
    // Clamped so that k stays inside points whatever step count the sweep carries.
    const int32_t count = std::clamp(sweep.steps, 0, PreciseSweep::kCapacity);
    for (int32_t k = 0; k < count; ++k) {
        const PrecisePoint& p = sweep.points[k];
        // Written as a negation so that a NaN frequency is skipped along with zero and negative
        // ones.
        if (!(p.hz > 0) || p.hz > nyquist) continue;
        const PreciseDistortion& d = p.distortion;
        DistortionRow row;
        row.index = k;
        row.hz = p.hz;
        // The reference plays no part here, so its flag cannot be set.
        row.flags = static_cast<uint16_t>(p.flags & ~precise_flags::kSilentReference);
        row.distortionFlags = d.flags;
        row.aboveNyquist = d.aboveNyquist;
        row.harmonicUncertaintyDb = d.harmonicUncertaintyDb;
        row.uncertaintyDb = p.uncertaintyDb;
        row.uncertaintyDegrees = p.uncertaintyDegrees;
        // Without a fit the figures below stay at zero, which would read as a perfect result. The
        // flag makes usable() false and gives flaggedText a reason; a point with flags of its own
        // already has one.
        if (!d.fitted && row.flags == 0) row.distortionFlags |= distortion_flags::kUnsolvable;
        if (d.fitted) {
            const double a1 = d.fundamental;
            row.fundamentalDb = decibels(a1);
            double power = 0;
            for (int32_t h = 2; h <= PreciseDistortion::kHighest; ++h) {
                // A harmonic skipped here leaves its harmonicDb at 0 and adds nothing to THD, so
                // readers must ask measured(h) before using the value.
                if (!d.measured(h)) continue;
                const double ratio = a1 > 0 ? d.harmonic[h - 2] / a1 : 0;
                row.harmonicDb[h - 2] = decibels(ratio);
                // Ratios add as powers: H2 and H3 each at 0.01 of the fundamental read -40 dB, and
                // THD is sqrt(0.0002), about 1.41 %.
                power += ratio * ratio;
            }
            row.thd = std::sqrt(power);
            // The factor sqrt(2) turns an rms into the amplitude of a sine: a rest of 0.001
            // against a fundamental of 0.5 gives about 0.00283, or 0.283 %.
            row.thdNoise = a1 > 0 ? std::sqrt(2.0) * d.rest / a1 : 0;
            row.noiseDb = decibels(std::sqrt(2.0) * d.residual);
        }
        if (!row.usable() || !std::isfinite(row.thd) || !std::isfinite(row.thdNoise)) {
            out.flagged.push_back(row);
            continue;
        }
        out.rows.push_back(row);
    }
    out.available = !out.rows.empty() || !out.flagged.empty();
    auto rising = [](const DistortionRow& a, const DistortionRow& b) { return a.hz < b.hz; };
    // Stable, so points at equal frequencies keep the sweep's order.
    std::stable_sort(out.rows.begin(), out.rows.end(), rising);
    std::stable_sort(out.flagged.begin(), out.flagged.end(), rising);
    return out;
}

std::string DistortionTable::flaggedText() const {
    if (flagged.empty()) return {};
    std::string text = "no distortion figure: " + std::to_string(flagged.size()) + " point" +
                       (flagged.size() == 1 ? "" : "s");
    std::vector<std::pair<uint16_t, uint16_t>> reasons;
    for (const DistortionRow& r : flagged) {
        // Points are grouped by the exact pair of flag words, in the order the pairs first appear,
        // so a point with two reasons is listed once under their joined text.
        const std::pair reason{r.flags, r.distortionFlags};
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    }
    for (const auto& reason : reasons) {
        std::string points;
        int named = 0, all = 0;
        for (const DistortionRow& r : flagged) {
            if (std::pair{r.flags, r.distortionFlags} != reason) continue;
            ++all;
            // At most eight points are named per reason while all goes on counting: eleven points
            // give eight names and "and 3 more".
            if (named < 8) {
                points += (named ? ", " : "") + std::to_string(r.index) + " (" + fixedText(r.hz, 1) + " Hz)";
                ++named;
            }
        }
        if (all > named) points += " and " + std::to_string(all - named) + " more";
        text += "; " + distortionFlagText(reason.first, reason.second) + ": " + points;
    }
    return text;
}

std::string DistortionTable::fundamentalUncertaintyText() const {
    if (rows.empty()) return {};
    double db = 0, degrees = 0;
    for (const DistortionRow& r : rows) {
        // The two maxima are taken separately and may come from different points.
        db = std::max(db, r.uncertaintyDb);
        degrees = std::max(degrees, r.uncertaintyDegrees);
    }
    return "uncertainty of the fundamental's response: at most " + generalText(db, 2) + " dB and " +
           generalText(degrees, 2) + " degrees (the standard uncertainty of a point)";
}

std::string DistortionTable::harmonicUncertaintyText() const {
    if (rows.empty()) return {};
    std::string text = "uncertainty of H2 to H9 re the fundamental (standard, from the harmonic fit; the worst "
                       "point where the harmonic stands out of it, and how many points it does not):";
    for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
        // Stays at -1 while no row stands out of the noise, which the text below tells apart from
        // a true uncertainty of 0.
        double worst = -1;
        int32_t measured = 0, atNoise = 0;
        for (const DistortionRow& r : rows) {
            if (!r.measured(k)) continue;
            ++measured;
            const double u = r.harmonicUncertaintyDb[static_cast<size_t>(k - 2)];
            // The negated test counts a NaN uncertainty as at the noise. The limit is about 2.9
            // dB.
            if (!(u < kAtTheNoiseDb)) {
                ++atNoise;
            } else {
                worst = std::max(worst, u);
            }
        }
        text += (k == 2 ? " H" : ", H") + std::to_string(k);
        if (measured == 0) {
            text += " above half the rate";
        } else if (worst < 0) {
            text += " at the noise";
        } else {
            text += " " + generalText(worst, 2) + " dB";
            if (atNoise > 0) text += " (" + std::to_string(atNoise) + (atNoise == 1 ? " point" : " points") + " at the noise)";
        }
    }
    return text;
}

}  // namespace scopelab
