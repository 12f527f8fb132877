#pragma once
// FRD text, the response format of loudspeaker, room and crossover tools: one
// line a point, "frequency magnitude phase" in hertz, dB and degrees,
// frequencies rising, comment lines starting with '*'.
//
// Thread safety: no shared state; never called on the audio thread (these
// allocate and read files).

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "measure/response_curve.h"

namespace scopelab {

// The most points a reference may have.
constexpr std::size_t kFrdMaxPoints = 100000;

// The document: each comment as "* text", then one row a point with six
// decimals and a point as decimal separator, whatever the locale; every line
// ends with a line feed.
std::string frdText(const ResponseCurve& curve, const std::vector<std::string>& comments);

// Reads FRD text. Lines whose first non-blank character is '*', '#' or ';'
// are comments, and so are blank lines; values are separated by spaces, tabs
// or a comma; a line with two values has phase 0 (but a last line without its
// line feed that holds fewer values than the line before is a file cut short,
// refused); the points are sorted by
// frequency. A failure reads "line N: reason" (or a reason alone when no
// line is to blame).
Result<ResponseCurve> parseFrd(std::string_view text);

// What this program's FRD comments record about the path: the rate ("* rate
// 48000 Hz, ...") and the known path latency the phase carries ("* path
// latency known to the program: N frames (...), in the phase": N; "..., not
// in the phase: ...": 0); 0 and -1 where a file does not say.
struct FrdRecord {
    int32_t rate = 0;
    int64_t latencyInPhase = -1;
};
FrdRecord parseFrdRecord(std::string_view text);

// Reads the file at `path` as FRD text; failures read "PATH: line N: reason".
// `record` (when given) receives what its comments record.
Result<ResponseCurve> readFrdFile(const std::string& path, FrdRecord* record = nullptr);

}  // namespace scopelab
