#pragma once
// The sound file of sound-file mode: a file the front end's chooser names,
// decoded by libsndfile and resampled by libsamplerate to the configured rate,
// mono to both channels, the first two channels of more, silence past the end.
// `duration` and `elapsed` are in seconds.
//
// With a reader thread, decoding runs ahead into a lock-free FIFO and
// getBuffers only takes frames from it (what has not arrived yet is silence),
// so the audio thread never touches the file. The synchronous form decodes in
// getBuffers itself, for the offline driver, whose "audio thread" may wait.
//
// A read or decode error is reported once through the library's message
// handler (from the reader thread, or from getBuffers in the synchronous
// form), and the rest of the file is silence.
//
// Thread safety: open, close, duration and setResamplingRate on the GUI
// thread; getBuffers on the audio thread; elapsed on either. getBuffers and
// elapsed mark the playback they read (a hazard pointer) before using it; a
// closed playback is freed by the GUI thread on a later open or close, or at
// destruction, once the audio thread no longer marks it. The audio thread
// never waits for this; the GUI thread waits only at destruction, for at most
// one block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/audio_library.h"

namespace scopelab {

class ReadAheadSoundfile : public AFSoundfile {
public:
    enum class Mode { ReaderThread, Synchronous };

    ReadAheadSoundfile(const AudioLibrary& library, Mode mode);
    ~ReadAheadSoundfile() override;

    void setResamplingRate(float hertz) override;
    // Asks the chooser; 0 when a file is open, non-zero when the chooser was
    // cancelled or the file cannot be read (then with a message).
    int32_t open() override;
    void close() override;
    float duration() override;
    float elapsed() override;
    void getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) override;

    // GUI thread, with a reader thread: the frames of the file's content at
    // the playback's rate once the reader has reached its end (a stream's
    // length is known only then), else -1.
    int64_t framesWhenRead() const;

    // Frames the reader had not delivered in time (played as silence).
    uint64_t lateFrames() const { return late_.load(std::memory_order_relaxed); }
    uint64_t failures() const override { return failures_.load(std::memory_order_relaxed); }

private:
    struct Playback;
    void readerLoop(Playback* playback);
    // Marks the current playback in `slot` so that it is not freed while used.
    Playback* mark(std::atomic<Playback*>& slot);
    // GUI thread: frees the closed playbacks the audio thread cannot reach.
    void freeRetired(bool waitForReader);

    const AudioLibrary& library_;
    const Mode mode_;
    std::atomic<uint64_t> failures_{0};  // files that could not be opened or were read wrong
    int32_t rate_ = 96000;
    std::atomic<Playback*> current_{nullptr};
    std::atomic<Playback*> reading_{nullptr};          // the playback getBuffers is in
    std::atomic<Playback*> progressReading_{nullptr};  // the playback elapsed is in
    std::vector<std::unique_ptr<Playback>> playbacks_;  // the current one and closed ones not yet freed
    std::atomic<uint64_t> late_{0};
};

}  // namespace scopelab
