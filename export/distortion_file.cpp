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

std::vector<std::string> distortionComments(const DistortionTable& t, std::time_t when) {
    std::vector<std::string> lines;
    lines.push_back("scopelab " SCOPELAB_VERSION " harmonic distortion, " + utcDateText(when));
    lines.push_back("rate " + std::to_string(t.rate) + " Hz, block " + std::to_string(t.block) + ", sweep steps " +
                    std::to_string(t.steps) + (t.complete ? "" : ", first sweep not complete"));
    lines.push_back("detector: precise, harmonics 2 to 5 fitted with the fundamental and a constant over the settled "
                    "window; not calibrated: harmonics relative to the fundamental at the same point");
    lines.push_back(pathLatencyText(t.knownLatency));
    lines.push_back("fundamental and noise in dBFS of the returning input (a sine of amplitude 1 reads 0 dB); "
                    "THD+N = sqrt(sum Hk^2 + 2 residual^2) / A1; " +
                    std::string(kAboveNyquistToken) + ": harmonic (for THD: every one) at or above half the rate; levels stop at " +
                    fixedText(kDistortionFloorDb, 0) + " dB");
    if (const std::string flagged = t.flaggedText(); !flagged.empty()) lines.push_back(flagged + "; not written");
    lines.push_back("frequency Hz, fundamental dBFS, H2 dB, H3 dB, H4 dB, H5 dB, THD %, THD+N %, noise dBFS");
    return lines;
}

std::string distortionText(const DistortionTable& t, const std::vector<std::string>& comments) {
    std::string text;
    for (const std::string& c : comments) text += "* " + c + "\n";
    for (const DistortionRow& r : t.rows) {
        text += fixed6(r.hz) + " " + decibelText(r.fundamentalDb);
        bool any = false;
        for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
            text += " ";
            text += r.measured(k) ? decibelText(r.harmonicDb[k - 2]) : kAboveNyquistToken;
            any = any || r.measured(k);
        }
        // With every harmonic above half the rate there is no THD to give.
        text += " " + (any ? generalText(r.thdPercent(), 6) : std::string(kAboveNyquistToken)) + " " +
                generalText(r.thdNoisePercent(), 6) + " " + decibelText(r.noiseDb) + "\n";
    }
    return text;
}

bool hasDistortionRows(const DistortionTable& t, const std::string& path, std::string& error) {
    if (!t.rows.empty()) return true;
    std::string why = "no points measured yet";
    if (!t.flagged.empty()) {
        why = "no point has a distortion figure (" +
              distortionFlagText(t.flagged.front().flags, t.flagged.front().distortionFlags) + ")";
    }
    error = "nothing written to " + path + ": " + why;
    return false;
}

bool writeDistortionFile(const std::string& path, const DistortionTable& t, std::time_t when, std::string& error) {
    if (!hasDistortionRows(t, path, error)) return false;
    std::string reason;
    if (!replaceFileContents(path, distortionText(t, distortionComments(t, when)), reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace scopelab
