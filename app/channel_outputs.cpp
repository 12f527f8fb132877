/*
 * Turns measured channels into what the outputs need: shown curves, FRD and distortion files,
 * result records and verdict lines. One index runs through it, inputs first and the transfer
 * function last, and shownChannel() is where a curve, its texts and its verdict come together. The
 * image, the FRD files and the results all go through it, so they agree on naming and judging.
 * Verdict lines are read back from finished results and judge nothing again.
 */
#include "app/channel_outputs.h"

#include "app/channel_limits.h"
#include "export/distortion_file.h"

namespace scopelab {

std::size_t shownChannelCount(const MeasuredChannels& channels) {
    return channels.channels.size() + (channels.transfer ? 1 : 0);
}

std::string shownChannelName(const MeasuredChannels& channels, std::size_t c) {
    // An index past the inputs reads `transfer`, so `c` must stay below shownChannelCount(). With
    // two inputs and a transfer function, 0 and 1 are the inputs and 2 is the transfer function.
    return c < channels.channels.size() ? channels.channels[c].name : channels.transfer->name;
}

std::string shownChannelLine(const MeasuredChannels& channels, std::size_t c) {
    const std::string description = c < channels.channels.size() ? channels.channels[c].description()
                                                                  : channels.transfer->description(channels.channels);
    return "channel " + shownChannelName(channels, c) + ": " + description;
}

ResponseShown shownChannel(const MeasuredChannels& channels, std::size_t c, const ResponsePointSet& set,
                           const std::optional<ResponseReference>& reference, bool compare,
                           const ResponseLimits* limits) {
    const bool input = c < channels.channels.size();
    const PreciseResponse& precise = input ? channels.channels[c].response : channels.transfer->response;
    ResponseShown shown = showResponse(set, precise, reference, compare);
    shown.channelText = shownChannelLine(channels, c);
    // Only the legend gets the name with blanks; file names are built from the hyphenated one.
    shown.channelName = legendName(shownChannelName(channels, c));
    if (limits) {
        const ChannelLimits judged = channelLimits(channels, c, *limits);
        if (judged.limits) {
            // `distortion` is set only for an index below the channel count, so the lookup stays
            // in range for the transfer function, which passes null and gets no THD verdict.
            judgeAgainst(shown, *judged.limits, judged.distortion ? &channels.channels[c].distortion : nullptr);
        } else {
            // The reason travels with the curve, so channelVerdictLines() can report it later.
            shown.limitsNotJudged = judged.notJudged;
        }
    }
    return shown;
}

ResponseShown shownAllChannels(const MeasuredChannels& channels, const ResponsePointSet& set,
                               const std::optional<ResponseReference>& reference, bool compare) {
    // The first channel is the base the others hang on, so at least one channel must have been
    // measured. No limits are passed: the combined picture carries no verdict.
    ResponseShown all = shownChannel(channels, 0, set, reference, compare);
    for (std::size_t c = 1; c < shownChannelCount(channels); ++c) {
        const ResponseShown other = shownChannel(channels, c, set, reference, compare);
        all.otherChannels.push_back({other.channelName, other.exported()});
    }
    return all;
}

std::vector<Status> writeChannelFrds(const std::string& path, const MeasuredChannels& channels,
                                     const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                                     bool compare, std::time_t when, const ResponseLimits* limits) {
    std::vector<Status> failures;
    for (std::size_t c = 0; c < shownChannelCount(channels); ++c) {
        const Status written = writeResponseFrd(channelFileName(path, shownChannelName(channels, c)),
                                                shownChannel(channels, c, set, reference, compare, limits), when);
        // A failed file does not end the loop; the remaining channels are still written, and the
        // caller gets one status for each failure.
        if (!written.ok()) failures.push_back(written);
    }
    return failures;
}

std::vector<Status> writeChannelDistortion(const std::string& path, const MeasuredChannels& channels,
                                           std::time_t when) {
    std::vector<Status> failures;
    for (const ChannelResult& r : channels.channels) {
        // Works on a copy, because the channel line is wanted in the file only and `channels` is
        // const. The transfer function has no distortion table, so the loop covers the inputs
        // alone.
        DistortionTable table = r.distortion;
        table.channel = "channel " + r.name + ": " + r.description();
        const Status written = writeDistortionFile(channelFileName(path, r.name), table, when);
        if (!written.ok()) failures.push_back(written);
    }
    return failures;
}

namespace {

const char* roleWord(ChannelRole role) {
    switch (role) {
        case ChannelRole::kDriven: return "driven";
        case ChannelRole::kCrosstalk: return "crosstalk";
        case ChannelRole::kOther: break;
    }
    return "other";
}

}  // namespace

void nameLoneChannel(ChannelResults& channel, const MeasuredChannels& channels) {
    // Without a measured channel the caller's buffer and role stay as they were.
    if (channels.channels.empty()) return;
    channel.buffer = channels.channels.front().bufferName;
    channel.role = roleWord(channels.channels.front().role);
}

RunResults channelResults(const MeasuredChannels& channels, const ResponsePointSet& set,
                          const std::optional<ResponseReference>& reference, bool compare,
                          const ResponseLimits* limits) {
    RunResults results;
    for (std::size_t c = 0; c < channels.channels.size(); ++c) {
        const ChannelResult& r = channels.channels[c];
        ChannelResults channel;
        channel.name = r.name;
        channel.buffer = r.bufferName;
        channel.role = roleWord(r.role);
        channel.shown = shownChannel(channels, c, set, reference, compare, limits);
        channel.distortion = r.distortion;
        results.channels.push_back(std::move(channel));
    }
    if (channels.transfer) {
        TransferResults transfer;
        transfer.name = channels.transfer->name;
        transfer.measured = channels.channels[static_cast<std::size_t>(channels.transfer->measured)].name;
        transfer.reference = channels.channels[static_cast<std::size_t>(channels.transfer->reference)].name;
        // The index one past the last input selects the transfer function in shownChannel().
        transfer.shown = shownChannel(channels, channels.channels.size(), set, reference, compare, limits);
        results.transfer = std::move(transfer);
    }
    return results;
}

std::vector<ChannelDistortion> channelDistortions(const MeasuredChannels& channels) {
    std::vector<ChannelDistortion> out;
    // Holds the address of each table, so `channels` must outlive the returned list and its vector
    // must not change meanwhile.
    for (const ChannelResult& r : channels.channels) out.push_back({r.name, &r.distortion});
    return out;
}

std::vector<std::string> channelVerdictLines(const RunResults& results) {
    std::vector<std::string> lines;
    // A single channel's lines go out without a name in front, since there is nothing to tell
    // apart. The transfer function comes with two channels or more, so its lines are led by its
    // name.
    const bool several = results.channels.size() > 1;
    auto add = [&lines, several](const std::string& name, const ResponseShown& shown) {
        const std::string lead = several ? name + ": " : std::string();
        if (shown.limits) {
            for (const std::string& line : shown.limits->commentLines()) lines.push_back(lead + line);
        } else if (!shown.limitsNotJudged.empty()) {
            // A channel with neither a verdict nor a reason, as when no limits were given, adds no
            // line.
            lines.push_back(lead + shown.limitsNotJudged);
        }
    };
    for (const ChannelResults& c : results.channels) add(c.name, c.shown);
    if (results.transfer) add(results.transfer->name, results.transfer->shown);
    return lines;
}

}  // namespace scopelab
