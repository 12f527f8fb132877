#pragma once
// The distortion file: one line a point of the precise detector's sweep,
//   frequency Hz, fundamental dBFS, H2 dB, H3 dB, H4 dB, H5 dB, THD %,
//   THD+N %, noise dBFS, H6 dB, H7 dB, H8 dB, H9 dB
// (H6 to H9 came later, after the columns files already had), frequencies
// rising, comment lines starting with '*' as in the FRD file. A harmonic at
// or above half the rate reads "n/a" (THD too when every one is); levels
// stop at -300 dB.
// Points with no distortion figure are named in a comment, not written.
//
// Thread safety: no shared state; never called on the audio thread (these
// allocate and write files).

#include <ctime>
#include <string>
#include <vector>

#include "base/status.h"
#include "measure/precise_distortion.h"

namespace scopelab {

// The token of a harmonic that lies at or above half the rate.
inline constexpr const char* kAboveNyquistToken = "n/a";

// The comment lines (without the leading "* ").
std::vector<std::string> distortionComments(const DistortionTable& table, std::time_t when);

// The document: each comment as "* text", then one row a usable point, with
// a point as decimal separator whatever the locale; every line ends with a
// line feed.
std::string distortionText(const DistortionTable& table, const std::vector<std::string>& comments);

// Fails with "nothing written to PATH: reason" when `table` has no row to
// write.
Status hasDistortionRows(const DistortionTable& table, const std::string& path);

// Writes the file through a temporary file and a rename. A failure reads
// "cannot write PATH: reason", or "nothing written to PATH: ..."; the file is
// then as it was.
Status writeDistortionFile(const std::string& path, const DistortionTable& table, std::time_t when);

}  // namespace scopelab
