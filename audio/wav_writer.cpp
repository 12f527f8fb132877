#include "audio/wav_writer.h"

#include <sndfile.h>

namespace scopelab {

struct WavWriter::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int32_t rate, std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = path + ": cannot write sound file: " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->handle_ = std::make_unique<Handle>();
    writer->handle_->file = file;
    writer->path_ = path;
    return writer;
}

WavWriter::~WavWriter() {
    if (handle_ && handle_->file && error_.empty()) flush();
}

bool WavWriter::write(const float* left, const float* right, int32_t n) {
    if (!handle_ || !handle_->file) return false;
    if (!error_.empty()) return false;
    if (n <= 0) return true;
    // Frames collect here and go to the file in large pieces: one system call
    // per block would cost a long render more than its processing.
    const size_t start = interleaved_.size();
    interleaved_.resize(start + static_cast<size_t>(n) * 2);
    for (int32_t j = 0; j < n; ++j) {
        interleaved_[start + static_cast<size_t>(2 * j)] = left[j];
        interleaved_[start + static_cast<size_t>(2 * j + 1)] = right[j];
    }
    if (interleaved_.size() >= kFlushFrames * 2) return flush();
    return true;
}

bool WavWriter::flush() {
    const sf_count_t frames = static_cast<sf_count_t>(interleaved_.size() / 2);
    if (frames == 0) return error_.empty();
    const sf_count_t written = sf_writef_float(handle_->file, interleaved_.data(), frames);
    interleaved_.clear();
    if (written != frames) {
        error_ = path_ + ": cannot write sound file: " + sf_strerror(handle_->file);
        return false;
    }
    return true;
}

bool WavWriter::close() {
    if (!handle_ || !handle_->file) return error_.empty();
    if (error_.empty()) flush();
    // No sync to disk: the file is complete for every reader once it is
    // closed, and forcing tens of megabytes out synchronously would cost a
    // render more than its whole processing.
    const int result = sf_close(handle_->file);
    handle_->file = nullptr;
    if (result != 0 && error_.empty()) error_ = path_ + ": cannot write sound file: closing failed";
    return error_.empty();
}

}  // namespace scopelab
