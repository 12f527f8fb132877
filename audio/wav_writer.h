#pragma once
// Writes stereo blocks to a 2-channel 32-bit float WAV file, through an
// OutputFile: the target only changes once the file is complete.
//
// A plain WAV counts its bytes in 32 bits, so it ends at 4 GiB of data. A run
// planned longer than that, or of a length not known in advance, is written
// as RF64 (the 64-bit form of WAV that sound tools read), which libsndfile
// turns back into a WAV header at close when the data stayed under 4 GiB. A
// plain WAV refuses frames beyond its limit instead of wrapping its header.
// A target that cannot be sought (a pipe, a FIFO, the shell's descriptor)
// gets a streamed WAV: its sizes say "to the end of the stream".
//
// The frames collect in one buffer while a writer thread of the writer's own
// puts the previous one into the file, so the run's blocks do not wait for
// the file's system calls (a write waits only when the file falls a whole
// buffer behind). A failure of the file shows at a later write() or at
// close().
//
// Thread safety: write() and close() from one thread at a time; the writer
// thread alone touches the sound file between them, and the two hand over
// a buffer, and any failure, under one mutex.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"

namespace scopelab {

// The largest number of stereo float frames a plain WAV holds.
constexpr int64_t kPlainWavMaxFrames = (int64_t{0xFFFFFFFF} - 4096) / 8;

// The libsndfile format of the float WAV for a run of `frames` frames
// (negative: not known in advance).
int wavFormatForFrames(int64_t frames);

class WavWriter {
public:
    // The file created, or a one-line reason. `plannedFrames` is the length
    // of the run, negative when not known.
    static Result<std::unique_ptr<WavWriter>> create(const std::string& path, int32_t rate, int64_t plannedFrames);
    ~WavWriter();  // without close(), the target stays as it was

    // False (with `error` set) when the write failed. Frames are buffered and
    // reach the file in pieces of kFlushFrames, and the rest at close(), which
    // reports a failure of either and puts the file in place.
    bool write(const float* left, const float* right, int32_t n);
    bool close();
    const std::string& error() const { return error_; }
    int64_t framesWritten() const { return frames_; }

private:
    static constexpr size_t kFlushFrames = 16384;
    WavWriter() = default;
    // Hands the collected frames to the writer thread (started at the first
    // hand-over), after the previous piece has gone; false once a piece failed.
    bool handOver();
    // Waits for the writer thread to finish its piece and ends it.
    void stopWriting();
    void writeLoop();
    // Puts `floats` interleaved floats into the file; the failure's message,
    // or empty.
    std::string putIntoFile(const float* interleaved, size_t floats);
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string path_;
    std::string error_;
    std::vector<float> interleaved_;
    size_t collected_ = 0;  // the floats of interleaved_ in use
    int64_t frames_ = 0;
    int64_t maxFrames_ = INT64_MAX;
    bool streamed_ = false;  // written here, header first, without libsndfile

    // Shared with the writer thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<float> piece_;  // the frames the writer thread puts into the file
    size_t pieceLength_ = 0;    // its floats in use
    bool pieceWaiting_ = false;
    bool stopping_ = false;
    std::string writeError_;
    std::thread writer_;
};

}  // namespace scopelab
