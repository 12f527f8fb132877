/*
 * Formats a DistortionTable as text and puts it in a file. writeDistortionFile first makes sure
 * there is a row, then builds the comment lines, joins them with the rows in distortionText and
 * passes the finished text to replaceFileContents. Nothing is measured or corrected here: the
 * comments only state how the table's figures came about.
 */
#include "export/distortion_file.h"

#include <cmath>

#include "base/number_text.h"
#include "base/replace_file.h"
#include "export/response_export.h"

namespace scopelab {
namespace {

// Three decimals, never "-0.000".
std::string decibelText(double db) { return fixedText(std::round(db * 1000) / 1000 + 0.0, 3); }

}  // namespace

// The last line names the columns in the order distortionText writes them, so the two must change
// together. Lines with nothing to say are left out, so a reader can't rely on their positions.
std::vector<std::string> distortionComments(const DistortionTable& t, std::time_t when) {
    std::vector<std::string> lines;
    // The version is joined to its neighbours as adjacent literals, so the macro must be a string
    // literal.
    lines.push_back("scopelab " SCOPELAB_VERSION " harmonic distortion, " + utcDateText(when));
    lines.push_back("rate " + std::to_string(t.rate) + " Hz, block " + std::to_string(t.block) + ", sweep steps " +
                    std::to_string(t.steps) + (t.complete ? "" : ", first sweep not complete"));
    if (!t.channel.empty()) lines.push_back(t.channel);
    // Both branches describe harmonics relative to the fundamental; only the first has to say
    // which corrections the chain's calibration made to each figure.
    if (t.calibrationFile.applied) {
        lines.push_back("detector: precise, harmonics 2 to 9 fitted with the fundamental and a constant over the "
                        "settled window; the Calibrate button's reference plays no part: harmonics relative to the "
                        "fundamental at the same point");
        lines.push_back(t.calibrationFile.text(
            "the measuring chain divided out, the fundamental less cal(f), each Hk less cal(k f) - cal(f), THD from "
            "the corrected harmonics; THD+N and the noise as measured"));
    } else {
        lines.push_back("detector: precise, harmonics 2 to 9 fitted with the fundamental and a constant over the "
                        "settled window; not calibrated: harmonics relative to the fundamental at the same point");
    }
    lines.push_back(pathLatencyText(t.knownLatency));
    if (const std::string u = t.fundamentalUncertaintyText(); !u.empty()) lines.push_back(u);
    if (const std::string u = t.harmonicUncertaintyText(); !u.empty()) lines.push_back(u);
    // The sqrt(2) is there because `rest` is an rms value and A1 an amplitude: a sine of amplitude
    // A1 has the rms A1 / sqrt(2). With A1 = 1 and rest = 0.00707 the ratio is 0.01, or 1 %.
    lines.push_back("fundamental and noise in dBFS of the returning input (a sine of amplitude 1 reads 0 dB); "
                    "THD+N = sqrt(2) rest / A1, rest the rms of all but the fundamental and the constant (aliased "
                    "harmonics included); " +
                    std::string(kAboveNyquistToken) + ": harmonic (for THD: every one) at or above half the rate; levels stop at " +
                    fixedText(kDistortionFloorDb, 0) + " dB");
    if (const std::string flagged = t.flaggedText(); !flagged.empty()) lines.push_back(flagged + "; not written");
    lines.push_back("frequency Hz, fundamental dBFS, H2 dB, H3 dB, H4 dB, H5 dB, THD %, THD+N %, noise dBFS, H6 dB, "
                    "H7 dB, H8 dB, H9 dB");
    return lines;
}

// Each row has the same number of fields: a figure that can't be given is replaced by the token,
// never left out, since readers find columns by counting blanks. Missing noise therefore costs two
// tokens, for THD+N and for the noise.
std::string distortionText(const DistortionTable& t, const std::vector<std::string>& comments) {
    std::string text;
    for (const std::string& c : comments) text += "* " + c + "\n";
    // The columns H6 to H9 follow the noise, so that no earlier column moves.
    constexpr int32_t kFirstColumns = 5;
    // Keeps the second harmonic loop from running empty, which would drop columns the heading
    // names.
    static_assert(PreciseDistortion::kHighest > kFirstColumns);
    for (const DistortionRow& r : t.rows) {
        // The array starts at H2, hence k - 2.
        auto harmonic = [&](int32_t k) {
            return " " + std::string(r.measured(k) ? decibelText(r.harmonicDb[k - 2]) : kAboveNyquistToken);
        };
        text += fixed6(r.hz) + " " + decibelText(r.fundamentalDb);
        for (int32_t k = 2; k <= kFirstColumns; ++k) text += harmonic(k);
        // With every harmonic above half the rate there is no THD to give
        // (H2 is the lowest: when it is, every one is).
        text += " " + (r.measured(2) ? generalText(r.thdPercent(), 6) : std::string(kAboveNyquistToken)) + " " +
                (t.noiseMeasured ? generalText(r.thdNoisePercent(), 6) + " " + decibelText(r.noiseDb)
                                 : std::string(kAboveNyquistToken) + " " + kAboveNyquistToken);
        for (int32_t k = kFirstColumns + 1; k <= PreciseDistortion::kHighest; ++k) text += harmonic(k);
        text += "\n";
    }
    return text;
}

// The reason comes from the first flagged point alone; with neither rows nor flagged points,
// nothing has been measured.
Status hasDistortionRows(const DistortionTable& t, const std::string& path) {
    if (!t.rows.empty()) return {};
    std::string why = "no points measured yet";
    if (!t.flagged.empty()) {
        why = "no point has a distortion figure (" +
              distortionFlagText(t.flagged.front().flags, t.flagged.front().distortionFlags) + ")";
    }
    return Status::failure("nothing written to " + path + ": " + why);
}

Status writeDistortionFile(const std::string& path, const DistortionTable& t, std::time_t when) {
    // Tested before the file is touched, so an empty table can't replace an earlier result.
    if (Status rows = hasDistortionRows(t, path); !rows.ok()) return rows;
    Status written = replaceFileContents(path, distortionText(t, distortionComments(t, when)));
    if (!written.ok()) return Status::failure("cannot write " + path + ": " + written.message());
    return {};
}

}  // namespace scopelab
