#pragma once
// scopelab-render's limits and results file: --limits FILE, read before the
// first block, judges the response at the end (exit status 5 when it
// fails); --results-json FILE writes the run, every measured channel's
// points and the verdict as JSON (export/results_json.h).

#include <optional>
#include <string>

#include "app/oscilloscope.h"
#include "export/limits_file.h"
#include "export/results_json.h"
#include "tools/render_response.h"

namespace CLI {
class App;
}

namespace scopelab::render {

struct ResultsOutputs {
    std::string limits;  // limits file read before the first block, or empty
    std::string json;    // results file written at the end, or empty
};

void addResultsOptions(CLI::App& app, ResultsOutputs& outputs);

// Reads the limits, if a file was named; false after printing one line that
// names the file, the line and the reason.
bool loadLimits(const ResultsOutputs& outputs, std::optional<ResponseLimits>& limits);

// What the run measured, each channel (and with several the transfer
// function) as the response outputs show it, judged against `limits` when
// given (with several channels, as app/channel_limits.h says).
RunResults runResults(Oscilloscope& controller, const ResponseOutputs& response,
                      const std::optional<ResponseReference>& reference, const std::optional<ResponseLimits>& limits);

// Writes --results-json when asked for; false after printing one line.
bool writeResultsFile(const ResultsOutputs& outputs, const RunResults& results);

}  // namespace scopelab::render
