#include "audio/sound_file_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scopelab {

struct SoundFileInput::Handles {
    SNDFILE* file = nullptr;
    SRC_STATE* resampler = nullptr;
    ~Handles() {
        if (resampler) src_delete(resampler);
        if (file) sf_close(file);
    }
};

std::unique_ptr<SoundFileInput> SoundFileInput::open(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": cannot read sound file: " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<SoundFileInput> input(new SoundFileInput());
    input->handles_ = std::make_unique<Handles>();
    input->handles_->file = file;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        error = path + ": cannot read sound file: no channels or no sample rate";
        return nullptr;
    }
    input->fileRate_ = info.samplerate;
    input->channels_ = info.channels;
    input->frames_ = info.frames;
    return input;
}

SoundFileInput::~SoundFileInput() = default;

int64_t SoundFileInput::framesAt(int32_t rate) const {
    if (rate == fileRate_) return frames_;
    const long double f = std::ceil(static_cast<long double>(frames_) * rate / fileRate_);
    // A header may claim any length (libsndfile gives the largest count for
    // a stream of unknown length); the length at another rate stays in range.
    if (f >= static_cast<long double>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(f);
}

int64_t SoundFileInput::readFileFrames(float* interleaved, int64_t frames) {
    if (ended_ || frames <= 0) return 0;
    int64_t served = 0;
    while (served < frames) {
        if (aheadPos_ == aheadFrames_ && !fileEnded_) {
            // The file is read in large pieces: one system call per block
            // would cost a long render more than its processing.
            rawBlock_.resize(static_cast<size_t>(kReadAheadFrames) * static_cast<size_t>(channels_));
            ahead_.resize(static_cast<size_t>(kReadAheadFrames) * 2);
            const sf_count_t got = sf_readf_float(handles_->file, rawBlock_.data(), kReadAheadFrames);
            aheadFrames_ = got > 0 ? static_cast<int64_t>(got) : 0;
            aheadPos_ = 0;
            if (aheadFrames_ < kReadAheadFrames) fileEnded_ = true;
            for (int64_t i = 0; i < aheadFrames_; ++i) {
                const float* frame = &rawBlock_[static_cast<size_t>(i) * static_cast<size_t>(channels_)];
                ahead_[static_cast<size_t>(2 * i)] = frame[0];
                ahead_[static_cast<size_t>(2 * i + 1)] = channels_ >= 2 ? frame[1] : frame[0];
            }
        }
        if (aheadPos_ == aheadFrames_) break;
        const int64_t take = std::min(frames - served, aheadFrames_ - aheadPos_);
        std::copy(ahead_.begin() + 2 * aheadPos_, ahead_.begin() + 2 * (aheadPos_ + take), interleaved + 2 * served);
        aheadPos_ += take;
        served += take;
    }
    if (served < frames) ended_ = true;
    return served;
}

void SoundFileInput::read(float* left, float* right, int32_t n, int32_t rate) {
    if (n <= 0) return;
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    outBlock_.assign(static_cast<size_t>(n) * 2, 0.0f);

    if (rate == fileRate_ && !handles_->resampler) {
        const int64_t got = readFileFrames(outBlock_.data(), n);
        for (int64_t j = 0; j < got; ++j) {
            left[j] = outBlock_[static_cast<size_t>(2 * j)];
            right[j] = outBlock_[static_cast<size_t>(2 * j + 1)];
        }
        return;
    }
    if (!handles_->resampler || resampleRate_ != rate) {
        if (handles_->resampler) src_delete(handles_->resampler);
        int err = 0;
        handles_->resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
        if (!handles_->resampler) return;
        resampleRate_ = rate;
    }
    const double ratio = static_cast<double>(rate) / static_cast<double>(fileRate_);
    long produced = 0;
    while (produced < n) {
        if (fileBlockPos_ >= fileBlockFrames_ && !ended_) {
            fileBlock_.resize(2 * 1024);
            fileBlockFrames_ = static_cast<long>(readFileFrames(fileBlock_.data(), 1024));
            fileBlockPos_ = 0;
        }
        SRC_DATA data{};
        data.data_in = fileBlock_.empty() ? nullptr : fileBlock_.data() + 2 * fileBlockPos_;
        data.input_frames = fileBlockFrames_ - fileBlockPos_;
        data.data_out = outBlock_.data() + 2 * produced;
        data.output_frames = n - produced;
        data.src_ratio = ratio;
        data.end_of_input = ended_ ? 1 : 0;
        if (src_process(handles_->resampler, &data) != 0) break;
        fileBlockPos_ += data.input_frames_used;
        produced += data.output_frames_gen;
        if (data.output_frames_gen == 0 && data.input_frames_used == 0 && ended_) break;
    }
    for (long j = 0; j < produced; ++j) {
        left[j] = outBlock_[static_cast<size_t>(2 * j)];
        right[j] = outBlock_[static_cast<size_t>(2 * j + 1)];
    }
}

}  // namespace scopelab
