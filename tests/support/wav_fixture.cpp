/*
 * Makes stereo test signals, moves them to and from disk and gives each test its own folder.
 * StereoSignal is the common form: writeWav interleaves its two vectors into frames, and readSound
 * splits frames back into them.
 */
#include "tests/support/wav_fixture.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace scopelab::testing {

StereoSignal makeTestSignal(int32_t rate, int64_t frames, uint32_t seed) {
    StereoSignal s;
    s.rate = rate;
    // A seed repeats the noise within one standard library; the standard fixes the engine's
    // sequence but not how the distribution maps it.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int64_t i = 0; i < frames; ++i) {
        // At 96000 the 997 Hz tone shares no factor with the rate, so its sample pattern repeats
        // only after 96000 frames.
        s.left.push_back(0.5f * static_cast<float>(std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / rate)));
        s.right.push_back(noise(gen));
    }
    return s;
}

bool writeWav(const std::string& path, const StereoSignal& signal, int channels) {
    SF_INFO info{};
    info.samplerate = signal.rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> data;
    for (size_t i = 0; i < signal.left.size(); ++i) {
        data.push_back(signal.left[i]);
        // The left channel sets the length, so for two channels the right must be at least as
        // long; for mono it is ignored.
        if (channels == 2) data.push_back(signal.right[i]);
    }
    const sf_count_t frames = static_cast<sf_count_t>(signal.left.size());
    const bool ok = sf_writef_float(f, data.data(), frames) == frames;
    // The close comes first in the condition so that it also runs after a short write.
    return sf_close(f) == 0 && ok;
}

bool readSound(const std::string& path, StereoSignal& signal) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    std::vector<float> data(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    signal.rate = info.samplerate;
    signal.left.clear();
    signal.right.clear();
    for (sf_count_t i = 0; i < got; ++i) {
        signal.left.push_back(data[static_cast<size_t>(i * info.channels)]);
        // Frame i starts at i * channels: with 2 channels, frame 3 is samples 6 and 7. Mono adds
        // 0, so the right repeats the left.
        signal.right.push_back(data[static_cast<size_t>(i * info.channels + (info.channels > 1 ? 1 : 0))]);
    }
    return got == info.frames;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scopelab-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the writable string. If it fails, path_
    // stays empty and the destructor removes nothing.
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace scopelab::testing
