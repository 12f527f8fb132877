#pragma once
// The response outputs of a script that measures several channels, as both
// front ends write them: one FRD file a channel and one for the transfer
// function between the first two inputs, one distortion file a channel, each
// named by channelFileName() (app/measured_channels.h), and the report with
// every channel's curves.
//
// Thread safety: plain values and file writes; GUI thread (or the headless
// tool's main thread), never the audio thread.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/measured_channels.h"
#include "base/status.h"
#include "export/limits_file.h"
#include "export/response_export.h"
#include "export/results_json.h"
#include "measure/response_points.h"
#include "views/distortion_panel.h"

namespace scopelab {

// The channels and the transfer function shown: channels.channels.size()
// plus one with a transfer function.
std::size_t shownChannelCount(const MeasuredChannels& channels);
// The name of shown channel `c` ("left", ..., "left-over-right"), the suffix of its files.
std::string shownChannelName(const MeasuredChannels& channels, std::size_t c);
// Its comment line: "channel right: right input (Rch), ...".
std::string shownChannelLine(const MeasuredChannels& channels, std::size_t c);

// What the outputs show of shown channel `c`, its comment line and legend
// name set; with `limits`, judged as app/channel_limits.h says.
ResponseShown shownChannel(const MeasuredChannels& channels, std::size_t c, const ResponsePointSet& set,
                           const std::optional<ResponseReference>& reference, bool compare,
                           const ResponseLimits* limits = nullptr);
// The first channel with every other one and the transfer function beside
// it, for the report image.
ResponseShown shownAllChannels(const MeasuredChannels& channels, const ResponsePointSet& set,
                               const std::optional<ResponseReference>& reference, bool compare);

// Writes the FRD file of every shown channel for the name `path`, each
// with its verdict when `limits` are given; the failures, one a file
// (empty: all written).
std::vector<Status> writeChannelFrds(const std::string& path, const MeasuredChannels& channels,
                                     const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                                     bool compare, std::time_t when, const ResponseLimits* limits = nullptr);
// Writes the distortion file of every channel for the name `path`; the failures.
std::vector<Status> writeChannelDistortion(const std::string& path, const MeasuredChannels& channels,
                                           std::time_t when);

// Every channel and the transfer function as the results file holds them,
// each judged against `limits` when given; the devices and the script are
// left to the caller.
RunResults channelResults(const MeasuredChannels& channels, const ResponsePointSet& set,
                          const std::optional<ResponseReference>& reference, bool compare,
                          const ResponseLimits* limits);

// A script of one channel: the buffer and the role `channels` (its one
// channel, when it has a measuring shape) give it.
void nameLoneChannel(ChannelResults& channel, const MeasuredChannels& channels);

// Every channel's distortion, named, for the report's panels (the tables
// stay in `channels`).
std::vector<ChannelDistortion> channelDistortions(const MeasuredChannels& channels);

// The verdict's comment lines of every judged channel, each led by its name
// ("right: limits x.lim: pass, ..."), and the lines of those not judged, for
// the summary and the window's status.
std::vector<std::string> channelVerdictLines(const RunResults& results);

}  // namespace scopelab
