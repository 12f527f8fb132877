#pragma once
// A calibration file's response of the measuring chain (a microphone, an
// interface) divided out of the precise outputs: the response's dB less the
// file's dB at each point's frequency (and its phase less the file's, when
// the file has phase), and, in the distortion, the fundamental's level less
// cal(f) and each harmonic Hk less cal(k f) - cal(f). The file is
// interpolated as a reference is (measure/response_curve.h); a point (or a
// harmonic at k f) outside its range is left as measured and named "beyond
// the calibration file", never flagged. This is apart from the Calibrate
// button's reference (measure/precise_response.h), which divides by a sweep.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread (these allocate).

#include <optional>
#include <string>
#include <vector>

#include "measure/calibration_note.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "measure/response_curve.h"

namespace scopelab {

// The input a calibration file is for.
enum class CalibrationChannel { kLeft, kRight };

struct ChainCalibration {
    std::string name;     // the file's name, one line of readable text
    ResponseCurve curve;  // Hz rising, dB, degrees (0 without phase)
    bool phase = false;   // the file gives degrees
    // The sensitivity header line as the file has it (its comment mark
    // taken off), and its number in dB; empty and none without one.
    std::string sensitivityLine;
    std::optional<double> sensitivityDb;
};

// The file's response divided out of `response`'s points (its rows, and its
// flagged points alike); `response.calibrationFile` says so.
void applyChainCalibration(PreciseResponse& response, const ChainCalibration& calibration);

// The same for the distortion: the fundamental's level and H2 to H9; THD is
// taken again from the corrected harmonics; THD+N and the noise, which hold
// no single frequency, stay as measured.
void applyChainCalibration(DistortionTable& table, const ChainCalibration& calibration);

}  // namespace scopelab
