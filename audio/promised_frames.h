#pragma once
// The length a sound file's header promises, read from the header's own
// bytes, for the containers that state one: RIFF WAV (its data chunk's
// size), RF64 and BW64 (the data size of the ds64 chunk), W64 (the data
// chunk's 64-bit size), AIFF and AIFC (the COMM chunk's frame count) and AU
// (the header's data size). A reader compares the frames it got with this
// to tell a file cut short from a short file.

#include <cstdint>
#include <string_view>

namespace scopelab {

// The frames promised by `header` (the file's first bytes), with
// `frameBytes` the bytes of one frame of its samples (0 when the encoding
// has no fixed frame size, which leaves only AIFF's count). 0 when the
// header states no length: another container, a size a stream leaves open
// (0 or all ones), or a header cut before the size.
int64_t promisedFrames(std::string_view header, int frameBytes);

}  // namespace scopelab
