#pragma once
// How each kind of output file is kept in a golden file and compared with it.
//
// - kWav: a text description of the file: every chunk with its size, every
//   header field, the PEAK chunk without its time stamp, and the SHA-256 of
//   the sample bytes. Descriptions must be equal line for line.
// - kBytes: the file as it is; byte for byte.
// - kFrd: the file with the date of its first comment line replaced by
//   "<date>"; byte for byte otherwise.
// - kJson: the file as it is; compared as parsed values first (any layout
//   and key order; numbers equal as 32-bit floats unless both are whole
//   numbers, which must be equal exactly), for a message that names the
//   member, and then byte for byte (number forms, escapes and layout).

#include <optional>
#include <string>

namespace scopelab::golden {

enum class Form { kWav, kBytes, kFrd, kJson };

// The text kept in the golden file for an output of that form.
std::string goldenForm(Form form, const std::string& bytes);

// Empty when `actual` (an output, in the form goldenForm gives it) matches
// `expected` (the golden file); otherwise where and how they differ, in one
// or a few lines.
std::string difference(Form form, const std::string& expected, const std::string& actual);

}  // namespace scopelab::golden
