/*
 * Registers the response options, loads the calibration files and the reference, and at the end of
 * a run writes the latest sweep as FRD text, distortion text and report images. ResponseOutputs
 * carries the choices between the steps: parsing fills it, sortCalibrationFiles turns the raw
 * --cal-file values into one path an input, and loadCalibrationFiles reads just those paths, so
 * the sorting has to come first. Index 0 is the left input and index 1 the right throughout.
 * Failed reads and writes print to stderr and return false, while the sorting hands its failure
 * back as a Status.
 */
#include "tools/render_response.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "export/calibration_file.h"
#include "export/distortion_file.h"
#include "tools/render_channels.h"
#include "ui/response_report_image.h"
#include "views/distortion_panel.h"
#include "views/response_report.h"

namespace scopelab::render {

// CLI11 keeps references to these fields and fills them during the parse, so `outputs` must
// outlive it.
void addResponseOptions(CLI::App& app, ResponseOutputs& outputs) {
    app.add_option("--response-frd", outputs.frd,
                   "write the latest complete sweep at the end as FRD text (Hz, dB, degrees); a script measuring "
                   "several channels writes one file a channel and the transfer function between the first two "
                   "inputs, FILE with -left, -right, -left-over-right, ... before its extension");
    app.add_option("--distortion", outputs.distortion,
                   "write the harmonic distortion of the latest complete sweep at the end as text (Hz, fundamental "
                   "dBFS, H2 to H5 dB, THD %, THD+N %, noise dBFS, H6 to H9 dB); several channels: one file a "
                   "channel, FILE with -left, -right, ... before its extension");
    app.add_option("--response-png", outputs.png, "write the response report image at the end as PNG");
    app.add_option("--response-svg", outputs.svg, "write the response report image at the end as SVG");
    app.add_flag("--report-distortion", outputs.reportDistortion,
                 "the response report image has a distortion panel below the response (THD, H2 to H9)");
    auto* reference =
        app.add_option("--reference", outputs.reference, "FRD file drawn beside the response in the outputs");
    // needs() makes the parse fail when --compare is given without --reference, as there would be
    // nothing to subtract.
    app.add_flag("--compare", outputs.compare, "the response outputs hold the measurement minus the reference")
        ->needs(reference);
    // Bound to a vector, the option can be repeated; allow_extra_args(false) holds each --cal-file
    // to one value, so arguments after it are not taken as further files.
    app.add_option("--cal-file", outputs.calibrationTexts,
                   "[left=|right=]FILE: a calibration file (\"Hz dB [degrees]\" lines) of the measuring chain, "
                   "divided out of the precise outputs (FRD, distortion, report, views' points); FILE alone is for "
                   "both inputs, left= or right= for one; a channel is the right input when the script multiplies Rch "
                   "by the tones, otherwise the left")
        ->allow_extra_args(false)
        ->type_name("[left=|right=]FILE");
}

// A slot is filled once: a second value for it is refused even if it names the same path.
// left=a.cal with right=b.cal gives {a.cal, b.cal}; a.cal followed by right=b.cal fails, because
// a.cal already took both slots.
Status sortCalibrationFiles(ResponseOutputs& outputs) {
    for (const std::string& text : outputs.calibrationTexts) {
        std::string path = text;
        // Both inputs unless a prefix below narrows it to one.
        std::vector<std::size_t> inputs{0, 1};
        for (const auto& [prefix, input] : {std::pair{"left=", std::size_t{0}}, std::pair{"right=", std::size_t{1}}}) {
            // rfind from position 0 can match at the start alone, so a path with "left=" further
            // in is taken whole.
            if (text.rfind(prefix, 0) == 0) {
                path = text.substr(std::string_view(prefix).size());
                inputs = {input};
            }
        }
        if (path.empty()) return Status::failure("--cal-file " + text + ": the path is empty");
        for (const std::size_t input : inputs) {
            if (!outputs.calibrationFiles[input].empty())
                return Status::failure("--cal-file " + text + ": the " + (input == 0 ? "left" : "right") +
                                       " input has a calibration file already (" + outputs.calibrationFiles[input] + ")");
            outputs.calibrationFiles[input] = path;
        }
    }
    return {};
}

bool loadCalibrationFiles(const ResponseOutputs& outputs, Oscilloscope& controller) {
    // Both files are read before the controller gets either, so a bad right file cannot leave a
    // new left one behind.
    std::array<std::optional<ChainCalibration>, 2> loaded;
    for (std::size_t input = 0; input < 2; ++input) {
        const std::string& path = outputs.calibrationFiles[input];
        if (path.empty()) continue;
        // One file for both inputs is read once.
        if (input == 1 && path == outputs.calibrationFiles[0] && loaded[0]) {
            loaded[1] = loaded[0];
            continue;
        }
        Result<ChainCalibration> file = readCalibrationFile(path);
        if (!file.ok()) {
            std::fprintf(stderr, "scopelab-render: --cal-file %s\n", file.message().c_str());
            return false;
        }
        loaded[input] = std::move(file).value();
    }
    // An input without a file passes an empty optional here.
    controller.setCalibrationFile(CalibrationChannel::kLeft, std::move(loaded[0]));
    controller.setCalibrationFile(CalibrationChannel::kRight, std::move(loaded[1]));
    return true;
}

std::vector<std::string> calibrationFileLines(const ResponseOutputs& outputs, const Oscilloscope& controller,
                                              const PreciseResponse& precise) {
    std::vector<std::string> lines;
    if (precise.available && precise.calibrationFile.applied) {
        // Built with no points and no reference, since just the calibration text is taken from it.
        const ResponseShown shown = showResponse(ResponsePointSet{}, precise, std::nullopt, false);
        lines.push_back(shown.calibrationFileText());
    }
    const bool right = controller.measuredChannel() == CalibrationChannel::kRight;
    // The slot of the input not measured. With left=a.cal, right=b.cal and the left input
    // measured, `other` is 1 and b.cal is the file reported as not applied.
    const std::size_t other = right ? 0 : 1;
    // A script measuring both inputs applies each input's file to its channel.
    const DetectorRows& rows = controller.network().detectorRows();
    const auto* measured = rows.channelReturning.begin();
    if (std::find(measured, measured + rows.channels, right ? kLch : kRch) != measured + rows.channels) return lines;
    // One FILE given for both inputs puts equal paths in the two slots and gets no line, as it is
    // the measured input's file as well.
    if (const ChainCalibration* file =
            controller.calibrationFile(right ? CalibrationChannel::kLeft : CalibrationChannel::kRight);
        file && outputs.calibrationFiles[other] != outputs.calibrationFiles[1 - other]) {
        lines.push_back("calibration file " + file->name + " (" + (right ? "left" : "right") +
                        " input) not applied: the measurement is of the " + (right ? "right" : "left") + " input");
    }
    return lines;
}

bool loadReference(const ResponseOutputs& outputs, std::optional<ResponseReference>& reference) {
    if (outputs.reference.empty()) return true;
    Result<ResponseReference> loaded = loadResponseReference(outputs.reference);
    if (!loaded.ok()) {
        std::fprintf(stderr, "scopelab-render: --reference %s\n", loaded.message().c_str());
        return false;
    }
    reference = std::move(loaded).value();
    return true;
}

// The order matters: the response is built once, then judged, then handed to each writer, so the
// files agree with each other. Returns true at once when no output was asked for.
bool writeResponseOutputs(const ResponseOutputs& outputs, Oscilloscope& controller,
                          const std::optional<ResponseReference>& reference, const ResponseLimits* limits) {
    if (outputs.frd.empty() && outputs.distortion.empty() && !outputs.wantsImage()) return true;
    if (controller.measuresSeveralChannels())
        return writeChannelOutputs(outputs, controller.measuredChannels(), controller, reference, limits);
    // Taken once, so the FRD file, the distortion file and the report title carry the same time.
    const std::time_t now = std::time(nullptr);
    ResponseShown shown =
        showResponse(controller.responsePoints().latest(), controller.preciseResponse(), reference, outputs.compare);
    if (limits) {
        const DistortionTable distortion = controller.preciseDistortion();
        judgeAgainst(shown, *limits, &distortion);
    }
    bool ok = true;
    // Records a failure without returning, so one file that cannot be written does not keep the
    // others from being tried.
    auto check = [&ok](const Status& written) {
        if (written.ok()) return;
        std::fprintf(stderr, "scopelab-render: %s\n", written.message().c_str());
        ok = false;
    };
    if (!outputs.frd.empty()) check(writeResponseFrd(outputs.frd, shown, now));
    if (!outputs.distortion.empty()) {
        const DistortionTable table = controller.preciseDistortion();
        // Refused just when there is neither a precise detector nor a row; with a detector, even
        // an empty table goes on to the writer.
        if (!controller.hasPreciseDetector() && table.rows.empty()) {
            check(Status::failure("nothing written to " + outputs.distortion +
                                  ": the script has no measuring shape (no precise detector)"));
        } else {
            check(writeDistortionFile(outputs.distortion, table, now));
        }
    }
    if (outputs.wantsImage()) {
        // Laid out once and used for both formats, so the PNG and the SVG show the same picture.
        const ReportPicture picture =
            outputs.reportDistortion
                ? layoutResponseReportWithDistortion(shown, controller.preciseDistortion(), reportTitle(shown, now))
                : layoutResponseReport(shown, reportTitle(shown, now));
        for (const auto& [path, format] : {std::pair{outputs.png, ReportFormat::kPng},
                                           std::pair{outputs.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            // The check for rows comes first, and its failure skips the write for that path.
            Status written = hasRowsToWrite(shown, path);
            if (written.ok()) written = writeResponseReport(path, picture, format);
            check(written);
        }
    }
    return ok;
}

}  // namespace scopelab::render
