/*
 * Builds the note only for a text holding a comma; the caller passes the value already read.
 */
#include "ui/comma_note.h"

#include "base/number_text.h"

namespace scopelab {

std::string commaNote(const std::string& caption, const std::string& text, float read) {
    if (text.find(',') == std::string::npos) return {};
    return caption + ": " + text + " was read as " + shortestText(read) + ": use a point";
}

}  // namespace scopelab
