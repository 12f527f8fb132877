#pragma once
// Diagnostic lines of the system log. Every line goes to syslog(3) with the
// ident "scopelab"; tests may capture the lines, and the headless tool may copy
// them to standard error.
//
// Thread safety: callable from any thread except the audio thread (it formats,
// allocates and may block). The sink settings are guarded by a mutex.

#include <functional>
#include <string>
#include <string_view>

namespace scopelab {

void systemLog(std::string_view line);

// Replaces syslog output by `capture` (tests); an empty function restores syslog.
void setSystemLogCapture(std::function<void(std::string_view)> capture);

// Also copy every line to standard error.
void setSystemLogCopyToStderr(bool copy);

}  // namespace scopelab
