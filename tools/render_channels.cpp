#include "tools/render_channels.h"

#include <cstdio>

#include "export/distortion_file.h"
#include "ui/response_report_image.h"
#include "views/distortion_panel.h"
#include "views/response_report.h"

namespace scopelab::render {
namespace {

std::string channelLine(const MeasuredChannels& channels, std::size_t c) {
    if (c < channels.channels.size()) {
        const ChannelResult& r = channels.channels[c];
        return "channel " + r.name + ": " + r.description();
    }
    return "channel " + channels.transfer->name + ": " + channels.transfer->description(channels.channels);
}

std::string nameOf(const MeasuredChannels& channels, std::size_t c) {
    return c < channels.channels.size() ? channels.channels[c].name : channels.transfer->name;
}

std::size_t shownCount(const MeasuredChannels& channels) {
    return channels.channels.size() + (channels.transfer ? 1 : 0);
}

}  // namespace

ResponseShown shownChannel(const MeasuredChannels& channels, std::size_t c, const ResponsePointSet& set,
                           const std::optional<ResponseReference>& reference, bool compare) {
    const PreciseResponse& precise =
        c < channels.channels.size() ? channels.channels[c].response : channels.transfer->response;
    ResponseShown shown = showResponse(set, precise, reference, compare);
    shown.channelText = channelLine(channels, c);
    shown.channelName = nameOf(channels, c);
    for (char& ch : shown.channelName) {
        if (ch == '-') ch = ' ';
    }
    return shown;
}

bool writeChannelOutputs(const ResponseOutputs& outputs, const MeasuredChannels& channels, Oscilloscope& controller,
                         const std::optional<ResponseReference>& reference) {
    const std::time_t now = std::time(nullptr);
    const ResponsePointSet& set = controller.responsePoints().latest();
    bool ok = true;
    auto check = [&ok](const Status& written) {
        if (written.ok()) return;
        std::fprintf(stderr, "scopelab-render: %s\n", written.message().c_str());
        ok = false;
    };
    std::vector<ResponseShown> shown;
    for (std::size_t c = 0; c < shownCount(channels); ++c)
        shown.push_back(shownChannel(channels, c, set, reference, outputs.compare));
    if (!outputs.frd.empty()) {
        for (std::size_t c = 0; c < shown.size(); ++c)
            check(writeResponseFrd(channelFileName(outputs.frd, nameOf(channels, c)), shown[c], now));
    }
    if (!outputs.distortion.empty()) {
        for (const ChannelResult& r : channels.channels) {
            DistortionTable table = r.distortion;
            table.channel = "channel " + r.name + ": " + r.description();
            check(writeDistortionFile(channelFileName(outputs.distortion, r.name), table, now));
        }
    }
    if (outputs.wantsImage()) {
        // One image: the first channel's report with every other channel's
        // curves and the transfer function beside it.
        ResponseShown all = shown.front();
        for (std::size_t c = 1; c < shown.size(); ++c) all.otherChannels.push_back({shown[c].channelName, shown[c].exported()});
        const std::string title = reportTitle(all, now);
        const ReportPicture picture =
            outputs.reportDistortion ? layoutResponseReportWithDistortion(all, channels.channels.front().distortion, title)
                                     : layoutResponseReport(all, title);
        for (const auto& [path, format] : {std::pair{outputs.png, ReportFormat::kPng},
                                           std::pair{outputs.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            Status written = hasRowsToWrite(all, path);
            if (written.ok()) written = writeResponseReport(path, picture, format);
            check(written);
        }
    }
    return ok;
}

std::vector<std::string> channelSummaryLines(const MeasuredChannels& channels) {
    std::vector<std::string> lines;
    if (!channels.stereo()) return lines;
    for (std::size_t c = 0; c < shownCount(channels); ++c) {
        const std::size_t points =
            c < channels.channels.size() ? channels.channels[c].response.rows.size() : channels.transfer->response.rows.size();
        lines.push_back(channelLine(channels, c) + "; " + std::to_string(points) + " points; files with \"-" +
                        nameOf(channels, c) + "\"");
    }
    return lines;
}

}  // namespace scopelab::render
