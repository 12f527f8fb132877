#pragma once
// Text from outside (a file name) made safe to place inside one line of a
// file or a label: control bytes and DEL are written as \n, \r, \t or \xNN,
// and so is every byte that is not part of well-formed UTF-8, so a comment
// line stays one line and an image label holds only characters a person can
// read. Other text, backslashes included, is kept as it is.
//
// Thread safety: a pure function (it allocates; not for the audio thread).

#include <string>
#include <string_view>

namespace scopelab {

std::string oneLineText(std::string_view text);

}  // namespace scopelab
