#pragma once
// Sound files for tests: written and read back with libsndfile, in a fresh
// temporary folder per fixture.

#include <cstdint>
#include <string>
#include <vector>

namespace scopelab::testing {

struct StereoSignal {
    int32_t rate = 0;
    std::vector<float> left, right;
};

// A reproducible test signal: a tone on the left, noise on the right.
StereoSignal makeTestSignal(int32_t rate, int64_t frames, uint32_t seed = 1);

// Writes a float WAV (channels 1 or 2); returns false on failure.
bool writeWav(const std::string& path, const StereoSignal& signal, int channels = 2);
// Reads any sound file into a stereo signal (mono to both); false on failure.
bool readSound(const std::string& path, StereoSignal& signal);

// A fresh temporary directory, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace scopelab::testing
