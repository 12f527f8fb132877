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
// Thread safety: open, close, duration and setResamplingRate on the GUI
// thread; getBuffers on the audio thread; elapsed on either. A closed
// playback's FIFO stays allocated until the object is destroyed, so a block
// that is still reading when close() runs reads valid memory.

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

    // Frames the reader had not delivered in time (played as silence).
    uint64_t lateFrames() const { return late_.load(std::memory_order_relaxed); }

private:
    struct Playback;
    void readerLoop(Playback* playback);

    const AudioLibrary& library_;
    const Mode mode_;
    int32_t rate_ = 96000;
    std::atomic<Playback*> current_{nullptr};
    std::vector<std::unique_ptr<Playback>> retired_;
    std::atomic<uint64_t> late_{0};
};

}  // namespace scopelab
