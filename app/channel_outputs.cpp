#include "app/channel_outputs.h"

#include "export/distortion_file.h"

namespace scopelab {

std::size_t shownChannelCount(const MeasuredChannels& channels) {
    return channels.channels.size() + (channels.transfer ? 1 : 0);
}

std::string shownChannelName(const MeasuredChannels& channels, std::size_t c) {
    return c < channels.channels.size() ? channels.channels[c].name : channels.transfer->name;
}

std::string shownChannelLine(const MeasuredChannels& channels, std::size_t c) {
    const std::string description = c < channels.channels.size() ? channels.channels[c].description()
                                                                  : channels.transfer->description(channels.channels);
    return "channel " + shownChannelName(channels, c) + ": " + description;
}

ResponseShown shownChannel(const MeasuredChannels& channels, std::size_t c, const ResponsePointSet& set,
                           const std::optional<ResponseReference>& reference, bool compare) {
    const PreciseResponse& precise =
        c < channels.channels.size() ? channels.channels[c].response : channels.transfer->response;
    ResponseShown shown = showResponse(set, precise, reference, compare);
    shown.channelText = shownChannelLine(channels, c);
    shown.channelName = legendName(shownChannelName(channels, c));
    return shown;
}

ResponseShown shownAllChannels(const MeasuredChannels& channels, const ResponsePointSet& set,
                               const std::optional<ResponseReference>& reference, bool compare) {
    ResponseShown all = shownChannel(channels, 0, set, reference, compare);
    for (std::size_t c = 1; c < shownChannelCount(channels); ++c) {
        const ResponseShown other = shownChannel(channels, c, set, reference, compare);
        all.otherChannels.push_back({other.channelName, other.exported()});
    }
    return all;
}

std::vector<Status> writeChannelFrds(const std::string& path, const MeasuredChannels& channels,
                                     const ResponsePointSet& set, const std::optional<ResponseReference>& reference,
                                     bool compare, std::time_t when) {
    std::vector<Status> failures;
    for (std::size_t c = 0; c < shownChannelCount(channels); ++c) {
        const Status written = writeResponseFrd(channelFileName(path, shownChannelName(channels, c)),
                                                shownChannel(channels, c, set, reference, compare), when);
        if (!written.ok()) failures.push_back(written);
    }
    return failures;
}

std::vector<Status> writeChannelDistortion(const std::string& path, const MeasuredChannels& channels,
                                           std::time_t when) {
    std::vector<Status> failures;
    for (const ChannelResult& r : channels.channels) {
        DistortionTable table = r.distortion;
        table.channel = "channel " + r.name + ": " + r.description();
        const Status written = writeDistortionFile(channelFileName(path, r.name), table, when);
        if (!written.ok()) failures.push_back(written);
    }
    return failures;
}

}  // namespace scopelab
