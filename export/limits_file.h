#pragma once
// The limits a measured response is judged against, in a small text format:
// one line a point of a curve, frequencies rising, values separated by
// spaces, tabs or a comma; lines whose first non-blank character is '*' or
// '#' are comments, and so are blank lines.
//
//   * a line output: flat within 0.5 dB from 20 Hz to 20 kHz
//   20 -0.5 0.5            Hz, lower dB, upper dB (the magnitude curves)
//   20000 -0.5 0.5
//   phase
//   20 -10 10              Hz, lower degrees, upper degrees
//   20000 -10 10
//   thd
//   20 0.01                Hz, the most THD in percent
//   20000 0.01
//   crosstalk
//   20 -60                 Hz, the most crosstalk in dB
//   20000 -60
//
// The lines before any section word are the magnitude's ("magnitude" may
// also name it); "phase", "thd" and "crosstalk" begin the optional
// sections, each given once. The crosstalk curve judges a channel that
// reads the other side's tone (app/channel_limits.h); the others judge a
// response. A magnitude bound may be "-" for none on that side. Each curve holds
// two points at least and is interpolated linearly in log frequency between
// them; a frequency outside a curve's first and last point is not judged by
// it.
//
// Thread safety: no shared state; never called on the audio thread (these
// allocate and read files).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace scopelab {

// The most points a limits file may have, in all its curves.
constexpr std::size_t kLimitsMaxPoints = 100000;

struct LimitPoint {
    double hz = 0;
    std::optional<double> lower, upper;  // none: no bound on that side
};

struct LimitCurve {
    std::vector<LimitPoint> points;  // frequencies rising; empty: no such limit

    bool given() const { return !points.empty(); }
    bool covers(double hz) const { return given() && hz >= points.front().hz && hz <= points.back().hz; }
    // The bounds at `hz`, interpolated linearly in log frequency between the
    // points around it (a side open at either point is open between them);
    // only where covers(hz).
    LimitPoint at(double hz) const;
};

struct ResponseLimits {
    std::string name;      // the file's name without its folder, one line of readable text
    LimitCurve magnitude;  // dB
    LimitCurve phase;      // degrees
    LimitCurve thd;        // percent, upper bounds only
    LimitCurve crosstalk;  // dB, upper bounds only
    // What the magnitude curve holds, as the verdict's notes name it: the
    // crosstalk curve judges a crosstalk as its magnitude.
    std::string magnitudeName = "magnitude";
};

// Reads limits text. A failure reads "line N: reason" (or a reason alone when
// no line is to blame).
Result<ResponseLimits> parseLimits(std::string_view text);

// Reads the file at `path`; failures read "PATH: line N: reason".
Result<ResponseLimits> readLimitsFile(const std::string& path);

}  // namespace scopelab
