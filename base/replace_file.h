#pragma once
// Replaces a file's whole content safely, through an OutputFile: the text
// goes into a new file beside the target, reaches the disk, and then takes
// the target's name, so the file holds either its old or its new content,
// never a part. A symbolic link is followed; a device or FIFO is written
// directly.
//
// Thread safety: no shared state; never called on the audio thread.

#include <string>
#include <string_view>

#include "base/status.h"

namespace scopelab {

// On failure leaves the file at `path` as it was (no temporary file stays
// behind); the message is then the reason alone, a short text such as "No
// such file or directory", for the caller to put in its own words.
Status replaceFileContents(const std::string& path, std::string_view text);

}  // namespace scopelab
