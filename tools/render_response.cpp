#include "tools/render_response.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>

#include "export/distortion_file.h"
#include "ui/response_report_image.h"
#include "views/distortion_panel.h"
#include "views/response_report.h"

namespace scopelab::render {

void addResponseOptions(CLI::App& app, ResponseOutputs& outputs) {
    app.add_option("--response-frd", outputs.frd,
                   "write the latest complete sweep at the end as FRD text (Hz, dB, degrees)");
    app.add_option("--distortion", outputs.distortion,
                   "write the harmonic distortion of the latest complete sweep at the end as text (Hz, fundamental "
                   "dBFS, H2 to H5 dB, THD %, THD+N %, noise dBFS, H6 to H9 dB)");
    app.add_option("--response-png", outputs.png, "write the response report image at the end as PNG");
    app.add_option("--response-svg", outputs.svg, "write the response report image at the end as SVG");
    app.add_flag("--report-distortion", outputs.reportDistortion,
                 "the response report image has a distortion panel below the response (THD, H2 to H9)");
    auto* reference =
        app.add_option("--reference", outputs.reference, "FRD file drawn beside the response in the outputs");
    app.add_flag("--compare", outputs.compare, "the response outputs hold the measurement minus the reference")
        ->needs(reference);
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

bool writeResponseOutputs(const ResponseOutputs& outputs, Oscilloscope& controller,
                          const std::optional<ResponseReference>& reference) {
    if (outputs.frd.empty() && outputs.distortion.empty() && !outputs.wantsImage()) return true;
    const std::time_t now = std::time(nullptr);
    const ResponseShown shown =
        showResponse(controller.responsePoints().latest(), controller.preciseResponse(), reference, outputs.compare);
    bool ok = true;
    auto check = [&ok](const Status& written) {
        if (written.ok()) return;
        std::fprintf(stderr, "scopelab-render: %s\n", written.message().c_str());
        ok = false;
    };
    if (!outputs.frd.empty()) check(writeResponseFrd(outputs.frd, shown, now));
    if (!outputs.distortion.empty()) {
        const DistortionTable table = controller.preciseDistortion();
        if (!controller.hasPreciseDetector() && table.rows.empty()) {
            check(Status::failure("nothing written to " + outputs.distortion +
                                  ": the script has no measuring shape (no precise detector)"));
        } else {
            check(writeDistortionFile(outputs.distortion, table, now));
        }
    }
    if (outputs.wantsImage()) {
        const ReportPicture picture =
            outputs.reportDistortion
                ? layoutResponseReportWithDistortion(shown, controller.preciseDistortion(), reportTitle(shown, now))
                : layoutResponseReport(shown, reportTitle(shown, now));
        for (const auto& [path, format] : {std::pair{outputs.png, ReportFormat::kPng},
                                           std::pair{outputs.svg, ReportFormat::kSvg}}) {
            if (path.empty()) continue;
            Status written = hasRowsToWrite(shown, path);
            if (written.ok()) written = writeResponseReport(path, picture, format);
            check(written);
        }
    }
    return ok;
}

}  // namespace scopelab::render
