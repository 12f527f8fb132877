/*
 * Turns a sweep measurement into report text, tables and files. sweepShown gathers the measurement
 * into one SweepShown, and the code that writes the FRD, distortion and WAV files works from that
 * snapshot, as does sweepRunResults for the results and the limits. sweepDescription supplies the
 * common wording, so the three files describe the measurement alike. Each write function first
 * checks that there is something to write, then builds the whole contents in memory and hands them
 * to replaceFileContents in one call. No state is kept here between calls.
 */
#include "export/sweep_export.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/number_text.h"
#include "base/replace_file.h"
#include "export/distortion_file.h"
#include "export/frd_file.h"
#include "export/response_export.h"

namespace scopelab {
namespace {

// The time is worked out in doubles, so the integer rate does not truncate it: 1536.37 samples at
// 48000 Hz are 1000 * 1536.37 / 48000 = 32.0077 ms. The rate must not be zero.
std::string samplesText(double samples, int32_t rate) {
    return fixedText(samples, 3) + " samples (" + generalText(1000.0 * samples / rate, 6) + " ms)";
}

// Passes 3, 4 and 5 read "3 sweeps averaged (3, 4, 5)"; a single pass is named without a count.
std::string passesText(const std::vector<uint64_t>& passes) {
    if (passes.empty()) return "no sweep";
    if (passes.size() == 1) return "sweep " + std::to_string(passes.front());
    std::string text = std::to_string(passes.size()) + " sweeps averaged (";
    for (std::size_t i = 0; i < passes.size(); ++i) text += (i ? ", " : "") + std::to_string(passes[i]);
    return text + ")";
}

// Lowest byte first, whatever the host's byte order: 18 in four bytes is 12 00 00 00 in hex. At
// most 4 bytes may be asked for, since shifting a 32-bit value by 32 or more is undefined.
void appendLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

// The delay and noise floor lines come from the same functions that sweepResponseShown uses for
// its detector text, so rewording them changes both places.
std::vector<std::string> sweepDescription(const SweepShown& s) {
    const SweepPlan& p = s.plan;
    const SweepAnalysisSettings& a = s.settings.analysis;
    std::vector<std::string> lines;
    // The level is a linear amplitude shown in decibels: 1 gives 0.00 and 0.5 gives -6.02. It must
    // be above zero for the logarithm to be finite.
    lines.push_back("exponential sweep: " + p.lengthText() + ", level " + fixedText(20 * std::log10(p.level), 2) +
                    " dBFS, fades " + generalText(s.settings.sweep.fadeInOctaves, 4) + " and " +
                    generalText(s.settings.sweep.fadeOutOctaves, 4) + " octaves, tail " +
                    generalText(1000.0 * static_cast<double>(p.tail) / p.rate, 6) + " ms; " + passesText(s.passes) +
                    " (sweeps are numbered as they begin, from 1)");
    lines.push_back("rate " + std::to_string(p.rate) + " Hz; gate " + generalText(a.gateBeforeMs, 6) +
                    " ms before and " + generalText(a.gateAfterMs, 6) +
                    " ms after the impulse response's peak, each side tapered over its outer quarter");
    lines.push_back(sweepDelayText(s));
    lines.push_back(sweepNoiseFloorText(s));
    if (!s.calibration.empty()) lines.push_back(s.calibration);
    return lines;
}

std::string sweepDelayText(const SweepShown& s) {
    const int32_t rate = s.plan.rate;
    // Exactly zero stands for a delay kept in the phase; any other value, even a fraction of a
    // sample, is reported as removed, beside the measured delay.
    if (s.result.removedDelaySamples != 0)
        return "delay " + samplesText(s.result.delaySamples, rate) + " from the impulse response's peak, removed " +
               "from the phase: " + samplesText(s.result.removedDelaySamples, rate);
    return "delay " + samplesText(s.result.delaySamples, rate) +
           " from the impulse response's peak, kept in the phase (time origin: the sweep's first sample)";
}

std::string sweepNoiseFloorText(const SweepShown& s) {
    // A NaN or infinite floor is the mark for "not measured", so it has to be caught before it is
    // formatted as a number.
    if (!std::isfinite(s.result.noiseFloorDb))
        return "impulse response's noise floor not measured: the stretch after the gate is too short";
    return "impulse response's noise floor " + fixedText(s.result.noiseFloorDb, 1) + " dB re its peak";
}

std::vector<std::string> sweepFrdComments(const SweepShown& s, const ResponseShown& shown, std::time_t when) {
    std::vector<std::string> lines;
    lines.push_back("scopelab " SCOPELAB_VERSION " frequency response, " + utcDateText(when));
    for (std::string& line : sweepDescription(s)) lines.push_back(std::move(line));
    const SweepAnalysisSettings& a = s.settings.analysis;
    // Counts the measured points, not the exported rows. With Compare on, the rows can be fewer,
    // and the next line gives their number.
    lines.push_back(std::string("points: ") + std::to_string(s.response.size()) +
                    (a.everyBin ? " (every bin of the gate's transform)" : " log-spaced"));
    if (shown.comparing()) {
        lines.push_back("measurement minus the reference " + shown.reference->name() + " (" +
                        std::to_string(shown.difference.size()) + " points inside its range)");
    } else if (shown.reference) {
        lines.push_back("reference shown beside it: " + shown.reference->name());
    }
    if (shown.limits) {
        for (const std::string& line : shown.limits->commentLines()) lines.push_back(line);
    }
    if (!shown.limitsNotJudged.empty()) lines.push_back(shown.limitsNotJudged);
    lines.push_back("frequency Hz, magnitude dB, phase degrees");
    return lines;
}

Status writeSweepFrd(const std::string& path, const SweepShown& s, const ResponseShown& shown, std::time_t when) {
    // Tested before the comparison's rows, so that a missing measurement is not blamed on the
    // reference's range. Both failures return before the file at the path is touched.
    if (s.response.empty()) return Status::failure("nothing written to " + path + ": no sweep measured yet");
    if (shown.exported().empty())
        return Status::failure("nothing written to " + path + ": no measured point lies inside the reference's range");
    return replaceFileContents(path, frdText(shown.exported(), sweepFrdComments(s, shown, when)));
}

// Available follows the sweep's harmonic rows, not the rows kept below, so an available table can
// still be empty.
DistortionTable sweepDistortionTable(const SweepShown& s) {
    DistortionTable t;
    t.available = !s.result.harmonics.empty();
    t.rate = s.plan.rate;
    t.complete = true;
    t.noiseMeasured = false;
    int32_t index = 0;
    for (const SweepHarmonicRow& h : s.result.harmonics) {
        DistortionRow r;
        // Counted before rows without H2 are skipped, so the index keeps the place in the sweep's
        // own list: if the second row is dropped, the kept ones are 0, 2, 3.
        r.index = index++;
        r.hz = h.hz;
        r.fundamentalDb = h.fundamentalDb;
        double sum = 0;
        for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
            if (!h.has(k)) {
                // Bit k - 2 marks a harmonic not given, for whatever reason: H2 is bit 0 and H9 is
                // bit 7, the last that fits in eight bits.
                r.aboveNyquist |= static_cast<uint8_t>(1u << (k - 2));
                continue;
            }
            r.harmonicDb[static_cast<std::size_t>(k - 2)] = h.harmonicDb[static_cast<std::size_t>(k - 2)];
            // Decibels relative to the fundamental become power ratios, which add; the root of the
            // sum is THD as an amplitude ratio. H2 and H3 at -40 dB each give 0.0001 + 0.0001, so
            // THD is 0.01414, or 1.414 %. Harmonics not given add nothing.
            sum += std::pow(10.0, h.harmonicDb[static_cast<std::size_t>(k - 2)] / 10);
        }
        r.thd = std::sqrt(sum);
        // A row without H2 has no harmonic at all (H2 is given wherever any is).
        if (!h.has(2)) continue;
        t.rows.push_back(r);
    }
    return t;
}

std::vector<std::string> sweepDistortionComments(const SweepShown& s, std::time_t when) {
    std::vector<std::string> lines;
    lines.push_back("scopelab " SCOPELAB_VERSION " harmonic distortion, " + utcDateText(when));
    for (std::string& line : sweepDescription(s)) lines.push_back(std::move(line));
    lines.push_back("harmonics H2 to H" + std::to_string(s.result.highestHarmonic) +
                    " separated by their time advance, each relative to the fundamental at the same frequency");
    lines.push_back("fundamental in dBFS of the returning signal (a sine of amplitude 1 reads 0 dB); " +
                    std::string(kAboveNyquistToken) +
                    ": a harmonic outside the band the sweep ran at full level at both frequencies, or at or above "
                    "half the rate; THD+N and noise: " +
                    kAboveNyquistToken + " (a sweep measures neither); levels stop at " +
                    fixedText(kDistortionFloorDb, 0) + " dB");
    lines.push_back("frequency Hz, fundamental dBFS, H2 dB, H3 dB, H4 dB, H5 dB, THD %, THD+N %, noise dBFS, H6 dB, "
                    "H7 dB, H8 dB, H9 dB");
    return lines;
}

Status writeSweepDistortion(const std::string& path, const SweepShown& s, std::time_t when) {
    const DistortionTable table = sweepDistortionTable(s);
    // Looks at the rows rather than at available, which is also true when no row had an H2.
    if (table.rows.empty())
        return Status::failure("nothing written to " + path + ": the sweep gave no harmonic (no measurement yet, or "
                               "no frequency whose second harmonic lies in its band)");
    return replaceFileContents(path, distortionText(table, sweepDistortionComments(s, when)));
}

std::string monoFloatWav(const std::vector<double>& samples, int32_t rate, const std::string& comment) {
    static_assert(std::endian::native == std::endian::little, "a WAV holds little-endian floats");
    // Chunk sizes in a WAV are 32-bit, so samples, headers and comment together must stay below 4
    // GiB. Four bytes a sample keeps this chunk even without padding.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
    // The comment with its terminating zero, padded to an even length.
    std::string text = comment;
    text.push_back('\0');
    // "abc" and its zero make 4 bytes and need no padding; "abcd" makes 5 and is padded to 6. The
    // sizes written later include the padding.
    if (text.size() % 2) text.push_back('\0');
    const uint32_t infoBytes = 4 + 8 + static_cast<uint32_t>(text.size());
    std::string out;
    out += "RIFF";
    // Counts what follows this field: "WAVE", then the fmt, fact, data and LIST chunks, each with
    // its 8-byte header. Two samples and the comment "abc" give 4 + 26 + 12 + 16 + 24 = 82, in a
    // file of 90 bytes. A chunk added or resized below must be changed here too.
    appendLittle(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes) + (8 + infoBytes), 4);
    out += "WAVEfmt ";
    // 18 is the 16 bytes of basic format fields plus the 2-byte extension size, written as zero at
    // the end of the chunk.
    appendLittle(out, 18, 4);
    appendLittle(out, 3, 2);  // IEEE float
    appendLittle(out, 1, 2);  // one channel
    appendLittle(out, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame and bits per sample; all three follow from one
    // channel of 4-byte floats.
    appendLittle(out, static_cast<uint32_t>(rate) * 4, 4);
    appendLittle(out, 4, 2);
    appendLittle(out, 32, 2);
    appendLittle(out, 0, 2);
    out += "fact";
    appendLittle(out, 4, 4);
    appendLittle(out, static_cast<uint32_t>(samples.size()), 4);
    out += "data";
    appendLittle(out, dataBytes, 4);
    for (double v : samples) {
        const float f = static_cast<float>(v);
        uint32_t bits = 0;
        // Copies the float's bit pattern without breaking aliasing rules: 1.0 is 0x3f800000,
        // stored as 00 00 80 3f.
        std::memcpy(&bits, &f, 4);
        appendLittle(out, bits, 4);
    }
    out += "LIST";
    appendLittle(out, infoBytes, 4);
    out += "INFOICMT";
    appendLittle(out, static_cast<uint32_t>(text.size()), 4);
    out += text;
    return out;
}

Status writeSweepImpulse(const std::string& path, const SweepShown& s, std::time_t when) {
    if (s.result.impulse.empty()) return Status::failure("nothing written to " + path + ": no sweep measured yet");
    std::string comment = "scopelab " SCOPELAB_VERSION " impulse response, " + utcDateText(when);
    // The WAV comment is a single string, so the lines are joined with semicolons.
    for (const std::string& line : sweepDescription(s)) comment += "; " + line;
    return replaceFileContents(path, monoFloatWav(s.result.impulse, s.plan.rate, comment));
}

SweepShown sweepShown(const SweepMeasurement& m) {
    // The values are matched to SweepShown's members by position, so the order here must follow
    // the struct's declaration.
    return {m.sweepPlan(), m.settings(), m.latest(), m.latestPasses(), m.shownResponse(), m.calibrationText()};
}

ResponseShown sweepResponseShown(const SweepShown& shown, const std::optional<ResponseReference>& reference,
                                 bool compare) {
    ResponseShown r;
    r.measured = shown.response;
    const int points = static_cast<int>(r.measured.size());
    r.summary.rate = shown.plan.rate;
    r.summary.complete = points > 0;
    r.summary.points = points;
    r.sweep = true;
    r.sweepDelaySamples = shown.result.delaySamples;
    r.sweepDetector = "detector: an exponential sweep; " + sweepDelayText(shown) + "; " + sweepNoiseFloorText(shown);
    r.reference = reference;
    r.compare = compare;
    // Asked once reference and compare are set, since the answer depends on them. Without a
    // comparison the difference stays empty.
    if (r.comparing()) r.difference = compareResponses(r.measured, r.reference->curve);
    return r;
}

std::string sweepGateText(const SweepShown& shown) {
    return "gate " + generalText(shown.settings.analysis.gateBeforeMs, 6) + " ms before and " +
           generalText(shown.settings.analysis.gateAfterMs, 6) + " ms after the peak";
}

RunResults sweepRunResults(const SweepMeasurement& m, const std::optional<ResponseReference>& reference,
                           bool compare, const std::optional<ResponseLimits>& limits) {
    RunResults results;
    ChannelResults channel;
    channel.name = m.returningBuffer() == kRch ? "right" : "left";
    const SweepShown shown = sweepShown(m);
    channel.shown = sweepResponseShown(shown, reference, compare);
    channel.distortion = sweepDistortionTable(shown);
    // Judging needs both the response and the distortion table filled in, and has to happen before
    // the channel is moved into the results.
    if (limits) judgeAgainst(channel.shown, *limits, &channel.distortion);
    results.channels.push_back(std::move(channel));
    return results;
}

}  // namespace scopelab
