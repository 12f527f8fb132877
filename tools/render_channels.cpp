/*
 * Writes the response outputs of a measurement with several channels and describes the channels in
 * the views' JSON and in the summary. All three jobs draw on the same MeasuredChannels; the JSON
 * and the summary walk one numbering, in which the measured channels come first and the transfer
 * function follows them. Files are written independently of each other, with each failure printed
 * to stderr and remembered in the result.
 */
#include "tools/render_channels.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/channel_outputs.h"
#include "ui/response_report_image.h"
#include "views/distortion_panel.h"
#include "views/response_report.h"

namespace scopelab::render {

bool writeChannelOutputs(const ResponseOutputs& outputs, const MeasuredChannels& channels, Oscilloscope& controller,
                         const std::optional<ResponseReference>& reference, const ResponseLimits* limits) {
    // Read once, so that the FRD files, the distortion files and the report's title carry the same
    // time.
    const std::time_t now = std::time(nullptr);
    const ResponsePointSet& set = controller.responsePoints().latest();
    bool ok = true;
    // A failure makes the result false for good but stops nothing; an empty list leaves it as it
    // is.
    auto check = [&ok](const std::vector<Status>& failures) {
        for (const Status& failure : failures) {
            std::fprintf(stderr, "scopelab-render: %s\n", failure.message().c_str());
            ok = false;
        }
    };
    if (!outputs.frd.empty())
        check(writeChannelFrds(outputs.frd, channels, set, reference, outputs.compare, now, limits));
    if (!outputs.distortion.empty()) check(writeChannelDistortion(outputs.distortion, channels, now));
    if (outputs.wantsImage()) {
        const ResponseShown all = shownAllChannels(channels, set, reference, outputs.compare);
        const std::string title = reportTitle(all, now);
        // Laid out once for both formats, so the PNG and the SVG show the same picture.
        const ReportPicture picture = outputs.reportDistortion
                                          ? layoutResponseReportWithDistortion(all, channelDistortions(channels), title)
                                          : layoutResponseReport(all, title);
        for (const auto& [path, format] : {std::pair{outputs.png, ReportFormat::kPng},
                                           std::pair{outputs.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            // Asked before writing, so that writeResponseReport is not called for a path that has
            // been refused.
            Status written = hasRowsToWrite(all, path);
            if (written.ok()) written = writeResponseReport(path, picture, format);
            if (!written.ok()) check({written});
        }
    }
    return ok;
}

void addChannelPoints(Json& views, const MeasuredChannels& channels) {
    // contains() comes before operator[], which on a mutable JSON object would insert a missing
    // key and leave an empty member in the document.
    if (!channels.stereo() || !views.contains("speana")) return;
    Json& speana = views["speana"];
    if (!speana.contains("overlay") || !speana["overlay"].contains("points")) return;
    Json list = Json::array();
    for (std::size_t c = 0; c < shownChannelCount(channels); ++c) {
        // An index past the measured channels means the transfer function: with two channels, c =
        // 2. `transfer` must therefore be set whenever shownChannelCount() exceeds the number of
        // channels.
        const PreciseResponse& response =
            c < channels.channels.size() ? channels.channels[c].response : channels.transfer->response;
        // Flagged rows are held apart from the others; both lists are joined by pointer, without
        // copying rows, and sorted back into measuring order by index: rows 0, 2, 3 and flagged 1
        // give 0, 1, 2, 3.
        std::vector<const PreciseRow*> rows;
        for (const PreciseRow& r : response.rows) rows.push_back(&r);
        for (const PreciseRow& r : response.flagged) rows.push_back(&r);
        std::sort(rows.begin(), rows.end(),
                  [](const PreciseRow* a, const PreciseRow* b) { return a->index < b->index; });
        Json points = Json::array();
        for (const PreciseRow* r : rows) {
            Json point = {{"index", jsonNumber(static_cast<double>(r->index))},
                          {"hz", jsonNumber(r->hz)},
                          {"db", jsonNumber(r->db)},
                          {"deg", jsonNumber(r->degrees)},
                          {"uncertainty_db", jsonNumber(r->uncertaintyDb)},
                          {"uncertainty_degrees", jsonNumber(r->uncertaintyDegrees)}};
            // These three keys appear only where they apply; a reader must take a missing key as
            // "no".
            if (r->flags != 0) point["flagged"] = preciseFlagText(r->flags);
            if (r->dropouts > 0) point["dropouts"] = jsonNumber(static_cast<double>(r->dropouts));
            if (r->beyondCalibrationFile) point["beyond_calibration_file"] = true;
            points.push_back(std::move(point));
        }
        list.push_back({{"name", shownChannelName(channels, c)},
                        {"description", shownChannelLine(channels, c)},
                        {"points", std::move(points)}});
    }
    speana["overlay"]["channels"] = std::move(list);
}

std::vector<std::string> channelSummaryLines(const MeasuredChannels& channels) {
    std::vector<std::string> lines;
    if (!channels.stereo()) return lines;
    for (std::size_t c = 0; c < shownChannelCount(channels); ++c) {
        const PreciseResponse& response =
            c < channels.channels.size() ? channels.channels[c].response : channels.transfer->response;
        // Counts `rows` alone, without the flagged rows that addChannelPoints lists as well.
        lines.push_back(shownChannelLine(channels, c) + "; " + std::to_string(response.rows.size()) +
                        " points; files with \"-" + shownChannelName(channels, c) + "\"");
    }
    return lines;
}

}  // namespace scopelab::render
