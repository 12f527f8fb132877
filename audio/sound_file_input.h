#pragma once
// A sound file (anything libsndfile reads) as offline input, resampled with
// libsamplerate to the rate asked for; a file already at that rate passes
// untouched, sample for sample. A mono file feeds both channels, a file with
// more channels gives its first two. Past its end the input is silence.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/offline_input.h"

namespace scopelab {

class SoundFileInput : public OfflineInput {
public:
    // The file opened and checked, or null with a one-line reason in `error`.
    static std::unique_ptr<SoundFileInput> open(const std::string& path, std::string& error);
    ~SoundFileInput() override;

    void read(float* left, float* right, int32_t n, int32_t rate) override;

    int32_t fileRate() const { return fileRate_; }
    int64_t frames() const { return frames_; }
    // Length in frames once resampled to `rate`, rounded up.
    int64_t framesAt(int32_t rate) const;

private:
    struct Handles;
    SoundFileInput() = default;
    // Reads up to `frames` stereo frames at the file's rate; returns how many.
    int64_t readFileFrames(float* interleaved, int64_t frames);

    std::unique_ptr<Handles> handles_;
    int32_t fileRate_ = 0;
    int32_t channels_ = 0;
    int64_t frames_ = 0;
    bool ended_ = false;
    int32_t resampleRate_ = 0;                 // target rate of the resampler in use
    std::vector<float> fileBlock_, rawBlock_;  // interleaved stereo at the file rate
    long fileBlockFrames_ = 0, fileBlockPos_ = 0;
    std::vector<float> outBlock_;
    // Frames read ahead from the file, interleaved stereo.
    static constexpr int64_t kReadAheadFrames = 16384;
    std::vector<float> ahead_;
    int64_t aheadFrames_ = 0, aheadPos_ = 0;
    bool fileEnded_ = false;
};

}  // namespace scopelab
