#pragma once
// SHA-256 of a byte string, as 64 lower-case hex digits: the golden files
// hold the digest of a sound file's samples instead of the samples.

#include <string>
#include <string_view>

namespace scopelab::golden {

std::string sha256Hex(std::string_view bytes);

}  // namespace scopelab::golden
