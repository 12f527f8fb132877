#pragma once
// Keeps an ALSA plugin module loaded for the rest of the process. ALSA
// unloads a plugin when its last PCM closes; what the plugin leaked is then
// reported by LeakSanitizer against an unknown module, which no suppression
// can name. Pinned, it is reported (and suppressed) under its own name.
//
// Thread safety: any thread.

#include <string>

namespace scopelab::testing {

// `module` is the file name, e.g. "libasound_module_pcm_pipewire.so"; looked
// for in ALSA's plugin folder beside libasound. False when not found.
bool pinAlsaPlugin(const std::string& module);

}  // namespace scopelab::testing
