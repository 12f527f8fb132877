#include "audio/sound_file_input.h"

#include "audio/promised_frames.h"
#include "audio/rf64_stream.h"
#include "audio/stream_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <samplerate.h>
#include <sys/stat.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace scopelab {
namespace {

// libsamplerate converts ratios up to 256 either way; stages stay a little
// inside that.
constexpr double kMaxStageRatio = 200.0;
constexpr long kStageInputFrames = 1024;

// The first bytes of a file that can be sought ("-": standard input, read
// without moving its offset), for its header's promise.
std::string headOf(const std::string& path) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string head(StreamRelay::kHeadBytes, '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (fd != STDIN_FILENO) ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}

// Bytes per frame of the encodings of a fixed size; 0 for the others.
int bytesPerFrame(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return info.channels;
        case SF_FORMAT_PCM_16: return 2 * info.channels;
        case SF_FORMAT_PCM_24: return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * info.channels;
        case SF_FORMAT_DOUBLE: return 8 * info.channels;
        default: return 0;
    }
}

}  // namespace

struct SoundFileInput::Stage {
    SRC_STATE* src = nullptr;
    double ratio = 1.0;
    std::vector<float> in = std::vector<float>(2 * kStageInputFrames);
    long inFrames = 0, inPos = 0;
    bool inputEnded = false, ended = false;
};

struct SoundFileInput::Handles {
    std::unique_ptr<StreamRelay> relay;  // for a pipe or FIFO; outlives `file`
    SNDFILE* file = nullptr;
    std::vector<Stage> stages;
    void dropStages() {
        for (Stage& s : stages)
            if (s.src) src_delete(s.src);
        stages.clear();
    }
    ~Handles() {
        dropStages();
        if (file) sf_close(file);
    }
};

Result<std::unique_ptr<SoundFileInput>> SoundFileInput::open(const std::string& path) {
    SF_INFO info{};
    if (struct stat st {}; path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Status::failure(path + ": cannot read sound file: it is a folder");
    }
    // A pipe or FIFO ("-" is standard input) is read through a relay, so a
    // stalled writer cannot hold the run past a signal.
    std::unique_ptr<StreamRelay> relay;
    if (needsStreamRelay(path)) {
        Result<std::unique_ptr<StreamRelay>> started = StreamRelay::start(path);
        if (!started.ok()) return started.status();
        relay = std::move(*started);
    }
    // An RF64 stream's header is read here, and libsndfile decodes the
    // samples after it as raw ones, up to the length the header gives.
    int64_t rawFrames = -1;
    if (relay && startsRf64(relay->headHolding(12))) {
        Result<Rf64Samples> samples = readRf64Header(relay->fd());
        if (!samples.ok()) return Status::failure(path + ": cannot read sound file: " + samples.message());
        info.format = samples->format;
        info.channels = samples->channels;
        info.samplerate = samples->samplerate;
        rawFrames = samples->frames > 0 ? samples->frames : -1;
    }
    SNDFILE* file = relay ? sf_open_fd(relay->fd(), SFM_READ, &info, SF_FALSE) : sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return Status::failure(path + ": cannot read sound file: " + sf_strerror(nullptr));
    }
    std::unique_ptr<SoundFileInput> input(new SoundFileInput());
    input->handles_ = std::make_unique<Handles>();
    input->handles_->relay = std::move(relay);
    input->handles_->file = file;
    input->path_ = path;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        return Status::failure(path + ": cannot read sound file: no channels or no sample rate");
    }
    input->fileRate_ = info.samplerate;
    input->channels_ = info.channels;
    input->frames_ = info.frames;
    input->readLimit_ = rawFrames;
    // A stream's header may claim any length (libsndfile gives the largest
    // count when it has none); only a file that can be sought has a length
    // libsndfile has checked against its size.
    input->lengthKnown_ = info.seekable && info.frames != SF_COUNT_MAX;
    // A file or stream whose header states its length is held to it when it
    // ends: the frames read are compared with the frames promised.
    const std::string head = input->handles_->relay ? input->handles_->relay->head() : headOf(path);
    input->promisedFrames_ = promisedFrames(head, bytesPerFrame(info));
    // A file that is only its header holds nothing of what it promises.
    if (info.seekable && info.frames == 0 && input->promisedFrames_ > 0) {
        return Status::failure(path + ": cannot read sound file: " + input->cutShortText(0));
    }
    return input;
}

SoundFileInput::~SoundFileInput() = default;

std::string SoundFileInput::cutShortText(int64_t frames) const {
    return "cut short: it ends after " + std::to_string(frames) + " of the " + std::to_string(promisedFrames_) +
           " frames its header promises";
}

int64_t SoundFileInput::framesAt(int32_t rate) const {
    if (!lengthKnown_) return -1;
    if (rate == fileRate_) return frames_;
    const long double f = std::ceil(static_cast<long double>(frames_) * rate / fileRate_);
    if (f >= static_cast<long double>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(f);
}

void SoundFileInput::fail(const std::string& reason) {
    if (error_.empty()) error_ = path_ + ": cannot read sound file: " + reason;
    ended_ = exhausted_ = fileEnded_ = true;
    aheadFrames_ = aheadPos_ = 0;
}

int64_t SoundFileInput::readFileFrames(float* interleaved, int64_t frames) {
    if (ended_ || frames <= 0) return 0;
    int64_t served = 0;
    while (served < frames) {
        if (aheadPos_ == aheadFrames_ && !fileEnded_) {
            // The file is read in large pieces: one system call per block
            // would cost a long render more than its processing.
            // A stereo file's frames are read straight into the read-ahead;
            // others go through the raw block and are mapped to two channels.
            const bool stereo = channels_ == 2;
            if (!stereo) rawBlock_.resize(static_cast<size_t>(kReadAheadFrames) * static_cast<size_t>(channels_));
            ahead_.resize(static_cast<size_t>(kReadAheadFrames) * 2);
            const int64_t want = readLimit_ >= 0 ? std::min(kReadAheadFrames, readLimit_ - readFromFile_) : kReadAheadFrames;
            const sf_count_t got =
                want > 0 ? sf_readf_float(handles_->file, stereo ? ahead_.data() : rawBlock_.data(), want) : 0;
            aheadFrames_ = got > 0 ? static_cast<int64_t>(got) : 0;
            aheadPos_ = 0;
            readFromFile_ += aheadFrames_;
            if (aheadFrames_ < kReadAheadFrames) {
                fileEnded_ = true;
                if (sf_error(handles_->file) != SF_ERR_NO_ERROR) {
                    fail(sf_strerror(handles_->file));
                    break;
                }
                if (lengthKnown_ && readFromFile_ < frames_) {
                    fail("cut short: it ends after " + std::to_string(readFromFile_) + " of " +
                         std::to_string(frames_) + " frames");
                    break;
                }
                if (readFromFile_ < promisedFrames_) {
                    fail(cutShortText(readFromFile_));
                    break;
                }
            }
            for (int64_t i = 0; i < aheadFrames_ && !stereo; ++i) {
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

bool SoundFileInput::prepareStages(int32_t rate) {
    handles_->dropStages();
    resampleRate_ = rate;
    const double ratio = static_cast<double>(rate) / static_cast<double>(fileRate_);
    const int count = std::max(1, static_cast<int>(std::ceil(std::abs(std::log(ratio)) / std::log(kMaxStageRatio))));
    const double step = std::pow(ratio, 1.0 / count);
    for (int i = 0; i < count; ++i) {
        int err = 0;
        SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
        if (!src) {
            fail(std::string("resampling: ") + src_strerror(err));
            return false;
        }
        Stage stage;
        stage.src = src;
        // The last stage takes the exact ratio left, so the stages multiply to it.
        stage.ratio = i + 1 < count ? step : ratio / std::pow(step, count - 1);
        handles_->stages.push_back(std::move(stage));
        if (!src_is_valid_ratio(handles_->stages.back().ratio)) {
            fail("resampling: ratio " + std::to_string(ratio) + " out of range");
            return false;
        }
    }
    return true;
}

int64_t SoundFileInput::pull(int index, float* out, int64_t frames) {
    if (index < 0) return readFileFrames(out, frames);
    Stage& s = handles_->stages[static_cast<size_t>(index)];
    int64_t produced = 0;
    while (produced < frames && !s.ended) {
        if (s.inPos >= s.inFrames && !s.inputEnded) {
            s.inFrames = static_cast<long>(pull(index - 1, s.in.data(), kStageInputFrames));
            s.inPos = 0;
            if (s.inFrames < kStageInputFrames) s.inputEnded = true;
            if (!error_.empty()) break;
        }
        SRC_DATA data{};
        data.data_in = s.in.data() + 2 * s.inPos;
        data.input_frames = s.inFrames - s.inPos;
        data.data_out = out + 2 * produced;
        data.output_frames = static_cast<long>(frames - produced);
        data.src_ratio = s.ratio;
        data.end_of_input = s.inputEnded ? 1 : 0;
        if (const int err = src_process(s.src, &data); err != 0) {
            fail(std::string("resampling: ") + src_strerror(err));
            break;
        }
        s.inPos += data.input_frames_used;
        produced += data.output_frames_gen;
        if (data.output_frames_gen == 0 && data.input_frames_used == 0 && s.inputEnded) s.ended = true;
    }
    return produced;
}

void SoundFileInput::read(float* left, float* right, int32_t n, int32_t rate) {
    if (n <= 0) return;
    if (exhausted_ || rate <= 0) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }
    // Only the frames got are read from it.
    outBlock_.resize(static_cast<size_t>(n) * 2);

    int64_t got = 0;
    if (rate == fileRate_ && handles_->stages.empty()) {
        got = readFileFrames(outBlock_.data(), n);
    } else {
        if (handles_->stages.empty() || resampleRate_ != rate) {
            if (!prepareStages(rate)) {
                std::fill(left, left + n, 0.0f);
                std::fill(right, right + n, 0.0f);
                return;
            }
        }
        got = pull(static_cast<int>(handles_->stages.size()) - 1, outBlock_.data(), n);
    }
    if (!error_.empty()) got = 0;
    if (got < n) exhausted_ = true;
    delivered_ += got;
    for (int64_t j = 0; j < got; ++j) {
        left[j] = outBlock_[static_cast<size_t>(2 * j)];
        right[j] = outBlock_[static_cast<size_t>(2 * j + 1)];
    }
    std::fill(left + got, left + n, 0.0f);
    std::fill(right + got, right + n, 0.0f);
}

}  // namespace scopelab
