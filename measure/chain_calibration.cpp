/*
 * Subtracts an interpolated calibration curve from measured rows in place and words what it could
 * not reach. Both overloads replace the result's note first, then walk the kept rows and the
 * flagged rows alike; only misses among the kept rows enter the note's list, which the note's two
 * text methods turn into a line. Because the rows themselves change, a second call on the same
 * result subtracts the curve twice.
 */
#include "measure/chain_calibration.h"

#include <cmath>
#include <cstdio>

namespace scopelab {
namespace {

// At most this many points are named; the rest are counted.
constexpr std::size_t kNamed = 8;

std::string pointText(int32_t index, double hz) {
    char text[64];
    std::snprintf(text, sizeof text, "%d (%.1f Hz)", static_cast<int>(index), hz);
    return text;
}

// The harmonics of `ks` as runs: "H7 to H9", "H3, H5".
std::string harmonicsText(const std::vector<int32_t>& ks) {
    std::string text;
    // Needs `ks` rising. j runs to the last consecutive number and i resumes after it, so 3, 5, 7,
    // 8, 9 gives "H3, H5, H7 to H9", while a run of just two is listed as "H7, H8".
    for (std::size_t i = 0; i < ks.size(); ++i) {
        std::size_t j = i;
        while (j + 1 < ks.size() && ks[j + 1] == ks[j] + 1) ++j;
        text += (text.empty() ? "H" : ", H") + std::to_string(ks[i]);
        if (j > i) text += (j == i + 1 ? ", H" : " to H") + std::to_string(ks[j]);
        i = j;
    }
    return text;
}

CalibrationNote noteOf(const ChainCalibration& c) {
    CalibrationNote note;
    note.applied = true;
    note.name = c.name;
    note.phase = c.phase;
    note.sensitivityLine = c.sensitivityLine;
    return note;
}

}  // namespace

std::string CalibrationNote::text(const std::string& what) const {
    if (!applied) return {};
    std::string line = "calibration file " + name + ": " + what;
    if (!sensitivityLine.empty()) line += "; its sensitivity line: " + sensitivityLine;
    if (!beyond.empty()) {
        // The count covers the whole list although only kNamed entries are spelled out: ten points
        // give eight names and "and 2 more".
        line += "; beyond the calibration file, uncorrected: " + std::to_string(beyond.size()) +
                (beyond.size() == 1 ? " point, " : " points, ");
        for (std::size_t i = 0; i < beyond.size() && i < kNamed; ++i) line += (i ? ", " : "") + beyond[i];
        if (beyond.size() > kNamed) line += " and " + std::to_string(beyond.size() - kNamed) + " more";
    }
    return line;
}

std::string CalibrationNote::shortText() const {
    if (!applied) return {};
    std::string text = "calibration file " + name;
    if (!beyond.empty())
        text += ", " + std::to_string(beyond.size()) + (beyond.size() == 1 ? " point" : " points") + " beyond it";
    return text;
}

void applyChainCalibration(PreciseResponse& response, const ChainCalibration& calibration) {
    response.calibrationFile = noteOf(calibration);
    for (std::vector<PreciseRow>* rows : {&response.rows, &response.flagged}) {
        for (PreciseRow& row : *rows) {
            ResponseRow at;
            if (!interpolateAt(calibration.curve, row.hz, at)) {
                row.beyondCalibrationFile = true;
                if (rows == &response.rows) response.calibrationFile.beyond.push_back(pointText(row.index, row.hz));
                continue;
            }
            row.db -= at.db;
            // The difference can leave the range of one turn: 170 less -170 is 340 degrees, the
            // same angle as -20.
            if (calibration.phase) row.degrees = wrapDegrees(row.degrees - at.degrees);
        }
    }
}

void applyChainCalibration(DistortionTable& table, const ChainCalibration& calibration) {
    table.calibrationFile = noteOf(calibration);
    for (std::vector<DistortionRow>* rows : {&table.rows, &table.flagged}) {
        for (DistortionRow& row : *rows) {
            std::vector<int32_t> beyond;
            ResponseRow atF;
            // Harmonic levels are relative to the fundamental, so when the file misses f no
            // harmonic can be corrected either, even if k f lies within the curve.
            const bool fundamental = interpolateAt(calibration.curve, row.hz, atF);
            if (fundamental) row.fundamentalDb -= atF.db;
            double power = 0;
            bool corrected = false;
            for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
                if (!row.measured(k)) continue;
                double& hk = row.harmonicDb[static_cast<std::size_t>(k - 2)];
                ResponseRow atK;
                if (fundamental && interpolateAt(calibration.curve, k * row.hz, atK)) {
                    // Only the chain's difference between k f and f matters here. With +1 dB at f
                    // and +3 dB at 3f, an H3 of -60 dB becomes -62 dB.
                    hk -= atK.db - atF.db;
                    corrected = true;
                } else {
                    beyond.push_back(k);
                }
                // Uncorrected harmonics enter the sum as measured, so THD covers the same set as
                // before. Two harmonics at -40 dB are 0.01 each and give sqrt(0.0002), about
                // 0.0141.
                const double ratio = std::pow(10.0, hk / 20);
                power += ratio * ratio;
            }
            // With no harmonic corrected the row keeps its measured THD instead of a value
            // recomputed from the levels.
            if (corrected) row.thd = std::sqrt(power);
            if (rows != &table.rows || (fundamental && beyond.empty())) continue;
            std::string item = pointText(row.index, row.hz);
            if (!fundamental) {
                item += " and its harmonics";
            } else {
                item += " " + harmonicsText(beyond);
            }
            table.calibrationFile.beyond.push_back(item);
        }
    }
}

}  // namespace scopelab
