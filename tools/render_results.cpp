/*
 * Registers --limits and --results-json, reads the limits, and gathers what a run measured into a
 * RunResults that is written as JSON. The limits are loaded before the run and applied at its end,
 * when runResults judges the channel it builds. The caller adds the device and script names to the
 * results before writeResultsFile.
 */
#include "tools/render_results.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>

#include "app/channel_outputs.h"

namespace scopelab::render {

void addResultsOptions(CLI::App& app, ResultsOutputs& outputs) {
    app.add_option("--limits", outputs.limits,
                   "a limits file (lower and upper dB against Hz, optional phase and THD limits) the response is "
                   "judged against at the end; a failing, flagged or missing point fails the run (exit status 5); "
                   "with several channels each is judged by what it reads, a crosstalk by a crosstalk section alone");
    app.add_option("--results-json", outputs.json,
                   "write the run, every measured channel's points (dB, degrees, uncertainty, flags, H2 to H9, "
                   "THD, THD+N, verdict), the transfer function between two inputs and the verdict at the end as "
                   "JSON (docs/results.schema.json)");
}

// Without a file `limits` stays as it was; an empty one means that runResults judges nothing.
bool loadLimits(const ResultsOutputs& outputs, std::optional<ResponseLimits>& limits) {
    if (outputs.limits.empty()) return true;
    Result<ResponseLimits> loaded = readLimitsFile(outputs.limits);
    if (!loaded.ok()) {
        std::fprintf(stderr, "scopelab-render: --limits %s\n", loaded.message().c_str());
        return false;
    }
    limits = std::move(loaded).value();
    return true;
}

RunResults runResults(Oscilloscope& controller, const ResponseOutputs& response,
                      const std::optional<ResponseReference>& reference, const std::optional<ResponseLimits>& limits) {
    // Several channels are gathered and judged by channelResults; the code below handles a lone
    // channel and leaves the transfer function unset.
    if (controller.measuresSeveralChannels())
        return channelResults(controller.measuredChannels(), controller.responsePoints().latest(), reference,
                              response.compare, limits ? &*limits : nullptr);
    RunResults results;
    ChannelResults channel;
    channel.name = controller.measuredChannel() == CalibrationChannel::kRight ? "right" : "left";
    // The input's name set above stays when there is no precise detector to name the channel from.
    if (controller.hasPreciseDetector()) nameLoneChannel(channel, controller.measuredChannels());
    channel.shown =
        showResponse(controller.responsePoints().latest(), controller.preciseResponse(), reference, response.compare);
    channel.distortion = controller.preciseDistortion();
    // Judged after the distortion is filled in, because the limits are checked against that table
    // too, and before the channel is moved into the results.
    if (limits) judgeAgainst(channel.shown, *limits, &channel.distortion);
    results.channels.push_back(std::move(channel));
    return results;
}

// Returns true when no file was asked for, so a caller can treat false as a failed write.
bool writeResultsFile(const ResultsOutputs& outputs, const RunResults& results) {
    if (outputs.json.empty()) return true;
    const Status written = writeResultsJson(outputs.json, results, std::time(nullptr));
    if (written.ok()) return true;
    std::fprintf(stderr, "scopelab-render: %s\n", written.message().c_str());
    return false;
}

}  // namespace scopelab::render
