#pragma once
// scopelab-render's response outputs: the FRD file, the distortion file and
// the report image of the latest complete sweep, written at the end of the run, and a reference curve
// to draw beside it or to compare with.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "export/limits_file.h"
#include "export/response_export.h"

namespace CLI {
class App;
}

namespace scopelab::render {

struct ResponseOutputs {
    std::string frd;        // FRD file, or empty
    std::string distortion; // distortion text file, or empty
    std::string png;        // report image as PNG, or empty
    std::string svg;        // report image as SVG, or empty
    std::string reference;  // FRD file read before the first block, or empty
    bool compare = false;   // the outputs hold the measurement minus the reference
    bool reportDistortion = false;  // the report image has the distortion panel
    // --cal-file as given ("FILE", "left=FILE", "right=FILE"), and the files
    // they name for the left and the right input (empty: none).
    std::vector<std::string> calibrationTexts;
    std::array<std::string, 2> calibrationFiles;

    bool wantsImage() const { return !png.empty() || !svg.empty(); }
};

void addResponseOptions(CLI::App& app, ResponseOutputs& outputs);

// Reads the reference, if one was named; false after printing one line that
// names the file, the line and the reason.
bool loadReference(const ResponseOutputs& outputs, std::optional<ResponseReference>& reference);

// Sorts --cal-file's values into `calibrationFiles`: FILE for both inputs,
// left=FILE or right=FILE for one. A failure (an empty path, an input given
// two files) says why in one line.
Status sortCalibrationFiles(ResponseOutputs& outputs);

// Reads the calibration files named and hands them to the controller; false
// after printing one line that names the file, the line and the reason (the
// controller is then left as it was).
bool loadCalibrationFiles(const ResponseOutputs& outputs, Oscilloscope& controller);

// The summary's lines on the calibration files: the one applied, with the
// points beyond it, and a file given for the input not measured.
std::vector<std::string> calibrationFileLines(const ResponseOutputs& outputs, const Oscilloscope& controller,
                                              const PreciseResponse& precise);

// Writes the outputs asked for; false after printing one line a failure.
// Images need ImageSupport (tools/view_output.h).
// With `limits`, the response is judged against them and the outputs carry
// the verdict.
bool writeResponseOutputs(const ResponseOutputs& outputs, Oscilloscope& controller,
                          const std::optional<ResponseReference>& reference,
                          const ResponseLimits* limits = nullptr);

}  // namespace scopelab::render
