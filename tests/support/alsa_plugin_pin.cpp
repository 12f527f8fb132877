/*
 * Finds the library file that holds snd_pcm_open and loads the module from the alsa-lib folder
 * beside it, with RTLD_NODELETE so that later closes cannot unload it.
 */
#include "tests/support/alsa_plugin_pin.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace scopelab::testing {

bool pinAlsaPlugin(const std::string& module) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&snd_pcm_open), &info) == 0 || !info.dli_fname) return false;
    std::string dir = info.dli_fname;
    dir = dir.substr(0, dir.find_last_of('/'));
    return dlopen((dir + "/alsa-lib/" + module).c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
}

}  // namespace scopelab::testing
