// libFuzzer target for sound-file input: any bytes go through the sound file
// of sound-file mode (synchronous form, as the offline driver uses it), either
// written to a file or streamed through a pipe (unseekable, of unknown
// length, as `--input -` reads). Opening either fails with one line naming
// the file, or the file plays four blocks at the configured rate; a read
// error is one line naming the file.
// Build: cmake --preset fuzz && cmake --build build-fuzz --target scopelab_soundfile_fuzzer

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    static std::string chosen;
    static OfflineLibrary library(nullptr, true);
    static const bool ready = [] {
        library.setFileChooser([] { return std::optional<std::string>(chosen); });
        library.setMessageHandler([](const std::string& m) { lastMessage = m; });
        // A feeder writing to a pipe the reader has closed gets EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ready;

    // Bit 2 of the first byte streams the bytes through a pipe. libsndfile
    // 1.2.0 reads a byte before its own buffer when it probes a stream that
    // starts like an MPEG frame (0xFFEx) or an ID3 tag for MPEG audio; those
    // starts are fuzzed as files only, which go another way.
    const bool mpegLike = size >= 3 && ((data[0] == 0xFF && (data[1] & 0xE0) == 0xE0) ||
                                        (data[0] == 'I' && data[1] == 'D' && data[2] == '3'));
    const bool streamed = size > 0 && (data[0] & 4) != 0 && !mpegLike;
    int ends[2] = {-1, -1};
    std::thread feeder;
    if (streamed) {
        check(pipe2(ends, O_CLOEXEC) == 0);
        chosen = "/dev/fd/" + std::to_string(ends[0]);
        feeder = std::thread([data, size, in = ends[1]] {
            size_t done = 0;
            while (done < size) {
                const ssize_t n = write(in, data + done, size - done);
                if (n <= 0) break;  // the reader closed its end
                done += static_cast<size_t>(n);
            }
            close(in);
        });
    } else {
        chosen = path;
        FILE* f = std::fopen(path.c_str(), "wb");
        check(f != nullptr);
        check(std::fwrite(data, 1, size, f) == size);
        std::fclose(f);
    }
    struct Finish {
        std::thread& feeder;
        int out;
        ~Finish() {
            if (out >= 0) close(out);  // a feeder still writing gets EPIPE
            if (feeder.joinable()) feeder.join();
        }
    } finish{feeder, ends[0]};

    ReadAheadSoundfile file(library, ReadAheadSoundfile::Mode::Synchronous);
    // The first byte picks the rate the file is resampled to.
    file.setResamplingRate(size ? 48000.0f * static_cast<float>(1 + data[0] % 4) : 96000.0f);
    lastMessage.clear();
    if (file.open() != 0) {
        check(!lastMessage.empty() && lastMessage.find('\n') == std::string::npos);
        check(lastMessage.find(chosen) != std::string::npos);
        return 0;
    }
    check(file.duration() >= 0.0f && std::isfinite(file.duration()));
    static float left[2048], right[2048];
    float* buffers[2] = {left, right};
    // A float file may hold any value, NaN included; what matters is that
    // decoding and resampling stay inside their buffers.
    for (int block = 0; block < 4; ++block) file.getBuffers(buffers, 2, 2048);
    check(file.elapsed() >= 0.0f);
    if (!lastMessage.empty()) {
        check(lastMessage.find('\n') == std::string::npos && lastMessage.find(chosen) != std::string::npos);
    }
    file.close();
    return 0;
}
