#pragma once
// The calibration files measurement users have for a microphone or an
// interface: one line a point, "Hz dB [degrees]", frequencies rising, values
// separated by spaces, tabs or a comma; lines whose first non-blank
// character is '*' or '"' are comments, and so are blank lines. A
// sensitivity line may come before the first point, as a comment or not:
// its text begins with "Sens" ("Sens Factor =-1.378dB, SERNO: 7023270",
// "Sensitivity -45.3 dBFS") and holds a number.
//
// Thread safety: no shared state; never called on the audio thread (these
// allocate and read files).

#include <string>
#include <string_view>

#include "base/status.h"
#include "measure/chain_calibration.h"

namespace scopelab {

// The most points a calibration file may have.
constexpr std::size_t kCalibrationMaxPoints = 100000;

// Reads calibration text. Either every point has degrees or none has. A
// failure reads "line N: reason" (or a reason alone when no line is to blame).
Result<ChainCalibration> parseCalibration(std::string_view text);

// Reads the file at `path`; its name (without the folder, one line of
// readable text) is the result's name. Failures read "PATH: line N: reason".
Result<ChainCalibration> readCalibrationFile(const std::string& path);

}  // namespace scopelab
