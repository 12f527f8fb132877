#include "tools/render_channels.h"

#include <cstdio>
#include <ctime>

#include "app/channel_outputs.h"
#include "ui/response_report_image.h"
#include "views/distortion_panel.h"
#include "views/response_report.h"

namespace scopelab::render {

bool writeChannelOutputs(const ResponseOutputs& outputs, const MeasuredChannels& channels, Oscilloscope& controller,
                         const std::optional<ResponseReference>& reference, const ResponseLimits* limits) {
    const std::time_t now = std::time(nullptr);
    const ResponsePointSet& set = controller.responsePoints().latest();
    bool ok = true;
    auto check = [&ok](const std::vector<Status>& failures) {
        for (const Status& failure : failures) {
            std::fprintf(stderr, "scopelab-render: %s\n", failure.message().c_str());
            ok = false;
        }
    };
    if (!outputs.frd.empty()) check(writeChannelFrds(outputs.frd, channels, set, reference, outputs.compare, now, limits));
    if (!outputs.distortion.empty()) check(writeChannelDistortion(outputs.distortion, channels, now));
    if (outputs.wantsImage()) {
        const ResponseShown all = shownAllChannels(channels, set, reference, outputs.compare);
        const std::string title = reportTitle(all, now);
        const DistortionTable& first = channels.channels.front().distortion;
        const ReportPicture picture = outputs.reportDistortion ? layoutResponseReportWithDistortion(all, first, title)
                                                               : layoutResponseReport(all, title);
        for (const auto& [path, format] : {std::pair{outputs.png, ReportFormat::kPng},
                                           std::pair{outputs.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            Status written = hasRowsToWrite(all, path);
            if (written.ok()) written = writeResponseReport(path, picture, format);
            if (!written.ok()) check({written});
        }
    }
    return ok;
}

std::vector<std::string> channelSummaryLines(const MeasuredChannels& channels) {
    std::vector<std::string> lines;
    if (!channels.stereo()) return lines;
    for (std::size_t c = 0; c < shownChannelCount(channels); ++c) {
        const PreciseResponse& response =
            c < channels.channels.size() ? channels.channels[c].response : channels.transfer->response;
        lines.push_back(shownChannelLine(channels, c) + "; " + std::to_string(response.rows.size()) +
                        " points; files with \"-" + shownChannelName(channels, c) + "\"");
    }
    return lines;
}

}  // namespace scopelab::render
