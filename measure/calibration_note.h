#pragma once
// What an output says of the calibration file applied to its numbers
// (measure/chain_calibration.h): the file, whether it held phase, its
// sensitivity line, and the points it does not reach.
//
// Thread safety: plain values; not for the audio thread (these allocate).

#include <string>
#include <vector>

namespace scopelab {

struct CalibrationNote {
    bool applied = false;
    std::string name;  // the file's name, one line
    bool phase = false;
    std::string sensitivityLine;  // as the file has it, or empty
    // The points left uncorrected, in the outputs' words: "3 (10.0 Hz)",
    // or for the distortion "3 (1000.0 Hz) H7 to H9"; and how many.
    std::vector<std::string> beyond;

    // "calibration file NAME: <what>" with its sensitivity and the points
    // beyond it, for one line; empty when no file is applied.
    std::string text(const std::string& what) const;
    // "calibration file NAME" (and ", N points beyond it"), for a title or a
    // short note; empty when no file is applied.
    std::string shortText() const;
};

}  // namespace scopelab
