#pragma once
// A sound file (anything libsndfile reads) as offline input, resampled with
// libsamplerate to the rate asked for; a file already at that rate passes
// untouched, sample for sample. A mono file feeds both channels, a file with
// more channels gives its first two. Past its end the input is silence.
//
// Ratios beyond libsamplerate's limit of 256 (a 300 Hz file played at 96000)
// are converted in equal stages, each within the limit. A pipe ("-" is
// standard input) or a FIFO has no length in advance and is read until its
// real end (an RF64 stream until its data chunk's end, audio/rf64_stream.h). A read error, a decode error, a file shorter than its header
// says (for every container whose header states a length), or a resampler error ends the input: what follows is silence, and
// error() names the file and the reason.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/offline_input.h"
#include "base/status.h"

namespace scopelab {

class SoundFileInput : public OfflineInput {
public:
    // The file opened and checked, or a one-line reason.
    static Result<std::unique_ptr<SoundFileInput>> open(const std::string& path);
    ~SoundFileInput() override;

    void read(float* left, float* right, int32_t n, int32_t rate) override;

    int32_t fileRate() const { return fileRate_; }
    // The length in frames at the file's rate; 0 when not known.
    int64_t frames() const { return lengthKnown_ ? frames_ : 0; }
    // False for a stream read until its end (a pipe, a FIFO).
    bool lengthKnown() const { return lengthKnown_; }
    // Length in frames once resampled to `rate`, rounded up; -1 when not known.
    int64_t framesAt(int32_t rate) const;

    // True once the input has given all it holds (every later read is silence).
    bool exhausted() const { return exhausted_; }
    // Frames of the file's content handed out by read() so far, at the rates asked.
    int64_t deliveredFrames() const { return delivered_; }
    // Empty while the file reads well; else one line naming the file and the reason.
    const std::string& error() const { return error_; }

private:
    struct Handles;
    struct Stage;
    SoundFileInput() = default;
    // Reads up to `frames` stereo frames at the file's rate; returns how many.
    int64_t readFileFrames(float* interleaved, int64_t frames);
    // Up to `frames` stereo frames out of resampling stage `stage` (-1: the file).
    int64_t pull(int stage, float* interleaved, int64_t frames);
    bool prepareStages(int32_t rate);
    void fail(const std::string& reason);
    // "cut short: ..." for a file that ended after `frames` of those promised.
    std::string cutShortText(int64_t frames) const;

    std::unique_ptr<Handles> handles_;
    std::string path_;
    std::string error_;
    int32_t fileRate_ = 0;
    int32_t channels_ = 0;
    int64_t frames_ = 0;
    int64_t promisedFrames_ = 0;  // the length its header states, or 0
    int64_t readLimit_ = -1;      // frames of raw samples to read, or -1 for all there are
    bool lengthKnown_ = true;
    int64_t readFromFile_ = 0;
    bool ended_ = false;
    bool exhausted_ = false;
    int64_t delivered_ = 0;
    int32_t resampleRate_ = 0;  // target rate of the stages in use
    std::vector<float> rawBlock_, outBlock_;
    // Frames read ahead from the file, interleaved stereo.
    static constexpr int64_t kReadAheadFrames = 16384;
    std::vector<float> ahead_;
    int64_t aheadFrames_ = 0, aheadPos_ = 0;
    bool fileEnded_ = false;
};

}  // namespace scopelab
