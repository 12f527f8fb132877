#pragma once
// What scopelab-render writes of the analyser and the spectrogram: the
// trace at the end (--analyser-csv), the band levels (--bands-csv), the
// spectrogram painted (--spectrogram-png), and their members of the views
// JSON, which appear only while the analyser is on.
//
// Thread safety: the tool's thread only (the analyser's analysis thread).

#include <string>

#include "base/status.h"
#include "tools/json_values.h"
#include "views/live_analyser.h"
#include "views/spectrogram_view.h"

namespace CLI {
class App;
}

namespace scopelab::render {

struct AnalyserOutputs {
    std::string csv;             // --analyser-csv
    std::string bands;           // --bands-csv
    std::string spectrogramPng;  // --spectrogram-png
    bool any() const { return !csv.empty() || !bands.empty() || !spectrogramPng.empty(); }
};

void addAnalyserOptions(CLI::App& app, AnalyserOutputs& outputs);

// Once every --set has been made: an output of the analyser while it is
// off, or a spectrogram ceiling not above its floor, is refused here, in one line.
Status checkAnalyserSetUp(const AnalyserOutputs& outputs, const LiveAnalyser& analyser);

// The trace, one row a bin: "Hz,dBFS left,dBFS right" (levels per hertz:
// "Hz,dB/Hz left,dB/Hz right"); a bin with no power reads -inf.
std::string analyserCsv(LiveAnalyser& analyser);
// The band levels at their exact base-10 midbands: "Hz,dB left,dB right";
// a band below the analyser's resolution reads "below resolution".
std::string bandsCsv(LiveAnalyser& analyser);

// The members "analyser" and "spectrogram" of the views JSON.
void addAnalyserMembers(Json& views, LiveAnalyser& analyser, const SpectrogramView& spectrogram);

// Writes every output asked for; each failure is reported through `failed`
// (one line each) and the others are still written.
void writeAnalyserOutputs(const AnalyserOutputs& outputs, LiveAnalyser& analyser, SpectrogramView& spectrogram,
                          const std::function<void(const std::string&)>& failed);

}  // namespace scopelab::render
