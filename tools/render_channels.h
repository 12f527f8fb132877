#pragma once
// scopelab-render's response outputs when the script measures several
// channels (app/channel_outputs.h): for `--response-frd FILE` and
// `--distortion FILE` one file a channel, FILE with "-NAME" before its
// extension ("-left", "-right", or the script's name of the buffer), and the
// transfer function between the first two inputs as "-FIRST-over-SECOND"
// beside the FRD files; the report image (`--response-png`,
// `--response-svg`) at its own name, with every channel's curves. A script
// of one channel writes its files as tools/render_response.h says.

#include <optional>
#include <string>
#include <vector>

#include "app/measured_channels.h"
#include "app/oscilloscope.h"
#include "export/response_export.h"
#include "tools/json_values.h"
#include "tools/render_response.h"

namespace scopelab::render {

// Writes the outputs asked for, the FRD files with their verdicts under
// `limits`; false after printing one line a failure.
bool writeChannelOutputs(const ResponseOutputs& outputs, const MeasuredChannels& channels, Oscilloscope& controller,
                         const std::optional<ResponseReference>& reference, const ResponseLimits* limits);

// The summary's lines: each channel and the transfer function, with the
// suffix of its files; empty with one channel.
std::vector<std::string> channelSummaryLines(const MeasuredChannels& channels);

// With several channels and the response layer's points in the views'
// document (`views`), adds speana.overlay.channels: every channel and the
// transfer function with its precise points, as the layer's own points
// read (index, hz, db, deg, uncertainties, flagged, dropouts).
void addChannelPoints(Json& views, const MeasuredChannels& channels);

}  // namespace scopelab::render
