#pragma once
// What the window says about a number field whose text holds a comma: the
// field is read with a point for the decimals whatever the locale, so
// "0,5" is read as 0; the note says so ("Start Hz: 0,5 was read as 0: use a
// point"). Empty for a text without a comma.

#include <string>

namespace scopelab {

std::string commaNote(const std::string& caption, const std::string& text, float read);

}  // namespace scopelab
