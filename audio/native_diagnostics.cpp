/*
 * Installs empty message handlers in the ALSA and JACK libraries for the whole process, so that
 * their messages are dropped, not printed.
 */
#include "audio/native_diagnostics.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace scopelab {
namespace {

void ignoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void ignoreJack(const char*) {}

}  // namespace

void silenceNativeAudioDiagnostics() {
    snd_lib_error_set_handler(&ignoreAlsa);
    jack_set_error_function(&ignoreJack);
    jack_set_info_function(&ignoreJack);
}

}  // namespace scopelab
