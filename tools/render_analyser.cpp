/*
 * Turns the state of a live analyser into CSV text, JSON members and a painted image. The
 * command-line options fill an AnalyserOutputs, whose non-empty paths say what is wanted; the
 * set-up check then refuses outputs the analyser cannot give, and the files are written one after
 * another at the end. Levels are fetched a channel at a time, 0 for left and 1 for right, into
 * buffers sized here.
 */
#include "tools/render_analyser.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <vector>

#include "base/number_text.h"
#include "base/output_file.h"
#include "tools/view_output.h"

namespace scopelab::render {
namespace {

// NaN and the infinities are spelled out here, so fixedText is given finite levels only.
std::string level(float dB) {
    if (std::isnan(dB)) return "nan";
    if (std::isinf(dB)) return dB < 0 ? "-inf" : "inf";
    return fixedText(dB, 4);
}

// JSON has no NaN or infinity and jsonNumber takes finite numbers only, so the others become null.
Json number(double v) { return std::isfinite(v) ? jsonNumber(v) : Json(nullptr); }

}  // namespace

// CLI11 keeps a reference to each string, so `outputs` must outlive the parsing. An option that is
// not given leaves its path empty, which later means "not wanted".
void addAnalyserOptions(CLI::App& app, AnalyserOutputs& outputs) {
    app.add_option("--analyser-csv", outputs.csv,
                   "write the analyser's trace at the end as CSV, one row a bin: Hz,dBFS left,dBFS right "
                   "(needs --set analyser=1)");
    app.add_option("--bands-csv", outputs.bands,
                   "write the analyser's octave or third-octave band levels at the end as CSV: Hz,dB left,dB right "
                   "(base-10 midbands; a band narrower than 8 main-lobe widths reads \"below resolution\")");
    app.add_option("--spectrogram-png", outputs.spectrogramPng,
                   "write the spectrogram view at the end as a PNG image (needs --set analyser=1)");
}

Status checkAnalyserSetUp(const AnalyserOutputs& outputs, const LiveAnalyser& analyser) {
    if (outputs.any() && !analyser.on()) {
        // Names one flag even if several were given, in the order CSV, bands, image: with
        // --bands-csv and --spectrogram-png the message names --bands-csv.
        const char* flag = !outputs.csv.empty() ? "--analyser-csv" : !outputs.bands.empty() ? "--bands-csv"
                                                                                             : "--spectrogram-png";
        return Status::failure(std::string(flag) + ": the analyser is off; give --set analyser=1; nothing was written");
    }
    // The scale is checked even with the analyser off and no output asked for.
    return checkSpectrogramScale(analyser.spectrogramScale());
}

std::string analyserCsv(LiveAnalyser& analyser) {
    // The unit picks the heading alone; the rows are formatted alike in both units.
    const bool density = analyser.settings().levels.unit == LevelUnit::PerHertz;
    std::string out = density ? "Hz,dB/Hz left,dB/Hz right\n" : "Hz,dBFS left,dBFS right\n";
    const int bins = analyser.bins();
    // levels() gets a bare pointer, so each buffer must already hold bins() floats.
    std::vector<float> left(static_cast<size_t>(bins)), right(static_cast<size_t>(bins));
    analyser.levels(0, left.data());
    analyser.levels(1, right.data());
    for (int j = 0; j < bins; ++j) {
        // Row j stands at j bin widths, from 0 Hz up: at 2.5 Hz a bin, j = 4 gives 10.
        out += shortestText(j * analyser.binHz()) + ',' + level(left[static_cast<size_t>(j)]) + ',' +
               level(right[static_cast<size_t>(j)]) + '\n';
    }
    return out;
}

std::string bandsCsv(LiveAnalyser& analyser) {
    std::string out = "Hz,dB left,dB right\n";
    const OctaveBands* bands = analyser.bands();
    // Without bands the file is the heading alone.
    if (!bands) return out;
    const size_t n = bands->bands().size();
    std::vector<float> left(n), right(n);
    analyser.bandLevels(0, left.data());
    analyser.bandLevels(1, right.data());
    for (size_t i = 0; i < n; ++i) {
        const OctaveBand& b = bands->bands()[i];
        out += shortestText(b.midHz);
        // The mark belongs to the band, not to a channel, so both columns carry the words and the
        // computed levels are left out.
        if (b.belowResolution) {
            out += ",below resolution,below resolution\n";
        } else {
            out += ',' + level(left[i]) + ',' + level(right[i]) + '\n';
        }
    }
    return out;
}

void addAnalyserMembers(Json& views, LiveAnalyser& a, const SpectrogramView& spectrogram) {
    // With the analyser off, `views` stays untouched: both members are absent, not null.
    if (!a.on()) return;
    const LiveAnalyserSettings& s = a.settings();
    Json j;
    j["fft"] = number(s.analysis.fftLength);
    j["window"] = std::string(windowWord(s.analysis.window));
    j["overlap"] = number(s.analysis.overlapPercent);
    j["average"] = std::string(averagingWord(s.analysis.averaging));
    j["frames"] = number(s.analysis.frames);
    j["smoothing"] = number(s.levels.smoothing);
    j["weighting"] = std::string(weightingWord(s.levels.weighting));
    j["density"] = s.levels.unit == LevelUnit::PerHertz;
    j["top"] = number(s.topDb);
    j["range"] = number(s.rangeDb);
    j["rate"] = number(a.rate());
    j["bin_hz"] = number(a.binHz());
    j["noise_bandwidth_hz"] = number(a.noiseBandwidthHz());
    j["frames_computed"] = number(static_cast<double>(a.frames()));
    j["average_count"] = number(a.averageCount());
    j["dropped_samples"] = number(static_cast<double>(a.droppedSamples()));
    Json peaks = Json::array();
    for (int c = 0; c < LiveAnalyser::kChannels; ++c) {
        const SpectrumPeak p = a.peak(c);
        Json peak;
        peak["channel"] = c == 0 ? "left" : "right";
        peak["found"] = p.found;
        peak["below_resolution"] = p.belowResolution;
        // Without a peak the keys stay and their values are null, so each channel's object has the
        // same shape.
        peak["hz"] = p.found ? number(p.hz) : Json(nullptr);
        peak["dbfs"] = p.found ? number(p.dBFS) : Json(nullptr);
        peaks.push_back(std::move(peak));
    }
    j["peaks"] = std::move(peaks);
    views["analyser"] = std::move(j);

    const SpectrogramScale& scale = a.spectrogramScale();
    // There may be no history for the channel: then `rows` is 0 and both durations are null.
    const SpectrogramHistory* h = a.history(scale.channel);
    Json g;
    g["width"] = number(spectrogram.width());
    g["height"] = number(spectrogram.height());
    g["floor"] = number(scale.floorDb);
    g["ceiling"] = number(scale.ceilingDb);
    g["axis"] = scale.logAxis ? "log" : "linear";
    // The scale counts channels from 0, the document from 1 as the spectrogram.channel control
    // does: 0 is written as 1.
    g["channel"] = number(scale.channel + 1);
    g["held"] = a.held();
    g["rows"] = number(h ? h->rows() : 0);
    g["row_seconds"] = h ? number(h->rowSeconds()) : Json(nullptr);
    g["seconds"] = h ? number(h->seconds()) : Json(nullptr);
    views["spectrogram"] = std::move(g);
}

void writeAnalyserOutputs(const AnalyserOutputs& o, LiveAnalyser& analyser, SpectrogramView& spectrogram,
                          const std::function<void(const std::string&)>& failed) {
    // Reports and carries on, so one failed file does not keep the next from being written.
    auto check = [&failed](const Status& written) {
        if (!written.ok()) failed(written.message());
    };
    if (!o.csv.empty()) check(writeOutputFile(o.csv, analyserCsv(analyser)));
    if (!o.bands.empty()) check(writeOutputFile(o.bands, bandsCsv(analyser)));
    if (!o.spectrogramPng.empty()) {
        // Set on the caller's view before painting and not put back here.
        spectrogram.setPixelScale(2);
        check(writePaintedPng(o.spectrogramPng, static_cast<int>(spectrogram.width()),
                              static_cast<int>(spectrogram.height()),
                              [&spectrogram](Painter& p) { spectrogram.drawRect(p); }));
    }
}

}  // namespace scopelab::render
