// libFuzzer target for sound-file input: any bytes, written to a file, go
// through the sound file of sound-file mode (synchronous form, as the offline
// driver uses it). Opening either fails with one line naming the file, or the
// file plays four blocks at the configured rate.
// Build: cmake --preset fuzz && cmake --build build-fuzz --target scopelab_soundfile_fuzzer

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/offline_library.h"
#include "audio/read_ahead_soundfile.h"

using namespace scopelab;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string scratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/scopelab-fuzz-" + std::to_string(getpid()) + ".snd";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    static std::string lastMessage;
    static OfflineLibrary library(nullptr, true);
    static const bool ready = [] {
        library.setFileChooser([] { return std::optional<std::string>(path); });
        library.setMessageHandler([](const std::string& m) { lastMessage = m; });
        return true;
    }();
    (void)ready;

    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    ReadAheadSoundfile file(library, ReadAheadSoundfile::Mode::Synchronous);
    // The first byte picks the rate the file is resampled to.
    file.setResamplingRate(size ? 48000.0f * static_cast<float>(1 + data[0] % 4) : 96000.0f);
    lastMessage.clear();
    if (file.open() != 0) {
        check(!lastMessage.empty() && lastMessage.find('\n') == std::string::npos);
        check(lastMessage.find(path) != std::string::npos);
        return 0;
    }
    check(file.duration() >= 0.0f && std::isfinite(file.duration()));
    static float left[2048], right[2048];
    float* buffers[2] = {left, right};
    // A float file may hold any value, NaN included; what matters is that
    // decoding and resampling stay inside their buffers.
    for (int block = 0; block < 4; ++block) file.getBuffers(buffers, 2, 2048);
    check(file.elapsed() >= 0.0f);
    file.close();
    return 0;
}
