#include "audio/wav_writer.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <system_error>

#include "base/output_file.h"

namespace scopelab {
namespace {

void putLittle(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The header of a float WAV whose length is not known while it is written:
// the RIFF, fact and data sizes are 0xFFFFFFFF, as streaming writers leave
// them and readers take as "up to the end of the stream".
std::string streamedWavHeader(int32_t rate) {
    constexpr uint32_t kUnknown = 0xFFFFFFFF;
    constexpr int kChannels = 2, kBytes = 4;
    std::string h;
    h += "RIFF";
    putLittle(h, kUnknown, 4);
    h += "WAVEfmt ";
    putLittle(h, 18, 4);
    putLittle(h, 3, 2);  // IEEE float
    putLittle(h, kChannels, 2);
    putLittle(h, static_cast<uint32_t>(rate), 4);
    putLittle(h, static_cast<uint32_t>(rate) * kChannels * kBytes, 4);
    putLittle(h, kChannels * kBytes, 2);
    putLittle(h, 8 * kBytes, 2);
    putLittle(h, 0, 2);  // no extension
    h += "fact";
    putLittle(h, 4, 4);
    putLittle(h, kUnknown, 4);
    h += "data";
    putLittle(h, kUnknown, 4);
    return h;
}

// A target libsndfile can finish: a file or device it may seek back to the
// start of, which a pipe, a terminal or a descriptor opened for appending
// (">>") is not.
bool seekableFromTheStart(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

int wavFormatForFrames(int64_t frames) {
    const int container = frames >= 0 && frames <= kPlainWavMaxFrames ? SF_FORMAT_WAV : SF_FORMAT_RF64;
    return container | SF_FORMAT_FLOAT;
}

struct WavWriter::Handle {
    OutputFile out;
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::string& path, int32_t rate, int64_t plannedFrames) {
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->handle_ = std::make_unique<Handle>();
    writer->path_ = path;
    Handle& h = *writer->handle_;
    if (Status opened = h.out.open(path); !opened.ok()) return opened;
    // A pipe, a FIFO, a terminal or the shell's descriptor cannot be sought
    // back to finish a header: such a target gets a streamed WAV, written
    // here as it goes.
    if (h.out.direct() && !seekableFromTheStart(h.out.fd())) {
        writer->streamed_ = true;
        writer->maxFrames_ = INT64_MAX;
        if (Status header = h.out.write(streamedWavHeader(rate)); !header.ok()) return header;
        return writer;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = wavFormatForFrames(plannedFrames);
    h.file = sf_open_fd(h.out.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!h.file) {
        return Status::failure(path + ": cannot write sound file: " + sf_strerror(nullptr));
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
        sf_command(h.file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    } else {
        writer->maxFrames_ = kPlainWavMaxFrames;
    }
    return writer;
}

WavWriter::~WavWriter() { stopWriting(); }

bool WavWriter::write(const float* left, const float* right, int32_t n) {
    if (!handle_ || (!handle_->file && !streamed_)) return false;
    if (!error_.empty()) return false;
    if (n <= 0) return true;
    if (n > maxFrames_ - frames_) {
        error_ = path_ + ": cannot write sound file: longer than a WAV file holds";
        return false;
    }
    // Frames collect here and go to the file in large pieces: one system call
    // per block would cost a long render more than its processing.
    // The buffer keeps its size between pieces; `collected_` floats are in use.
    const size_t end = collected_ + static_cast<size_t>(n) * 2;
    if (interleaved_.size() < end) interleaved_.resize(end);
    float* const out = interleaved_.data() + collected_;
    for (int32_t j = 0; j < n; ++j) {
        out[2 * j] = left[j];
        out[2 * j + 1] = right[j];
    }
    collected_ = end;
    frames_ += n;
    if (collected_ >= kFlushFrames * 2) return handOver();
    return true;
}

std::string WavWriter::putIntoFile(const float* interleaved, size_t floats) {
    if (floats == 0) return {};
    if (streamed_) {
        static_assert(std::endian::native == std::endian::little, "a WAV holds little-endian floats");
        Status written =
            handle_->out.write(std::string_view(reinterpret_cast<const char*>(interleaved), floats * sizeof(float)));
        return written.ok() ? std::string() : written.message();
    }
    const sf_count_t count = static_cast<sf_count_t>(floats / 2);
    if (sf_writef_float(handle_->file, interleaved, count) != count) {
        return path_ + ": cannot write sound file: " + sf_strerror(handle_->file);
    }
    return {};
}

void WavWriter::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pieceWaiting_ || stopping_; });
        if (!pieceWaiting_) return;
        lock.unlock();
        std::string failure = putIntoFile(piece_.data(), pieceLength_);
        lock.lock();
        if (writeError_.empty()) writeError_ = std::move(failure);
        pieceLength_ = 0;
        pieceWaiting_ = false;
        changed_.notify_all();
    }
}

bool WavWriter::handOver() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pieceWaiting_; });
        if (!writeError_.empty()) {
            error_ = writeError_;
            collected_ = 0;
            return false;
        }
        if (collected_ == 0) return true;
        piece_.swap(interleaved_);
        pieceLength_ = collected_;
        collected_ = 0;
        pieceWaiting_ = true;
    }
    changed_.notify_all();
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread([this] { writeLoop(); });
        } catch (const std::system_error&) {
            // No thread to be had: this piece, and each one after it, is put
            // into the file here.
            std::string failure = putIntoFile(piece_.data(), pieceLength_);
            std::lock_guard lock(mutex_);
            writeError_ = std::move(failure);
            pieceLength_ = 0;
            pieceWaiting_ = false;
            if (!writeError_.empty()) error_ = writeError_;
            return writeError_.empty();
        }
    }
    return true;
}

void WavWriter::stopWriting() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
    if (error_.empty()) error_ = writeError_;
}

bool WavWriter::close() {
    if (handle_ && streamed_) {
        if (error_.empty()) handOver();
        stopWriting();
        streamed_ = false;
        if (error_.empty()) {
            if (Status committed = handle_->out.commit(false); !committed.ok()) error_ = committed.message();
        }
        if (!error_.empty()) handle_->out.discard();
        return error_.empty();
    }
    if (!handle_ || !handle_->file) return error_.empty();
    if (error_.empty()) handOver();
    stopWriting();
    // The header is finished at sf_close; only then is the file put in place.
    const int result = sf_close(handle_->file);
    handle_->file = nullptr;
    if (result != 0 && error_.empty()) error_ = path_ + ": cannot write sound file: " + sf_error_number(result);
    if (!error_.empty()) {
        handle_->out.discard();
        return false;
    }
    // No sync to disk: forcing hundreds of megabytes out synchronously would
    // cost a render more than its whole processing; the rename still makes
    // the complete file appear at once.
    if (Status committed = handle_->out.commit(false); !committed.ok()) {
        error_ = committed.message();
        return false;
    }
    return true;
}

}  // namespace scopelab
