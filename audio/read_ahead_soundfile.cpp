/*
 * Plays a chosen sound file as stereo blocks, decoded either by a reader thread that fills a FIFO
 * or inside getBuffers() itself. open() prepares a Playback and publishes it through current_;
 * close() withdraws it, then stops and joins its reader. getBuffers() and elapsed() each mark the
 * playback they use in a slot of their own, and freeRetired() destroys only playbacks that are
 * neither current nor marked. The pointer therefore needs no lock, and a withdrawn playback may
 * outlive close() for a while.
 */
#include "audio/read_ahead_soundfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "audio/frame_fifo.h"
#include "audio/sound_file_input.h"

namespace scopelab {
namespace {

constexpr int32_t kReadChunk = 1024;

}  // namespace

// Everything that belongs to one opened file at one rate. The rate is fixed here, so a later
// setResamplingRate() takes effect with the next open().
struct ReadAheadSoundfile::Playback {
    Playback(std::unique_ptr<SoundFileInput> in, int32_t rate, const AudioLibrary& library,
             std::atomic<uint64_t>& failures)
        : input(std::move(in)),
          library(library),
          failures(failures),
          rate(rate),
          total(input->framesAt(rate)),
          duration(static_cast<float>(static_cast<double>(input->frames()) / input->fileRate())),
          fifo(static_cast<size_t>(rate) + kReadChunk) {}

    // Must stay declared before total and duration, whose initialisers read through it.
    std::unique_ptr<SoundFileInput> input;
    const AudioLibrary& library;
    std::atomic<uint64_t>& failures;  // the sound file's count
    const int32_t rate;
    const int64_t total;      // frames at `rate`; -1 for a stream read to its end
    const float duration;     // seconds
    // Holds one second plus a chunk, 49024 frames at 48000 Hz, so a whole chunk fits while up to a
    // second is waiting.
    FrameFifo fifo;
    int64_t decoded = 0;      // reader side
    std::atomic<int64_t> played{0};
    std::atomic<int64_t> endFrames{-1};  // the frames of the file's content, once the reader reached its end
    std::atomic<bool> quit{false};
    std::thread reader;
    bool reported = false;
    std::vector<float> left = std::vector<float>(kReadChunk), right = std::vector<float>(kReadChunk);

    // Decodes one chunk into the FIFO; false at the end of the file.
    bool decodeChunk() {
        // With a total of 2500 the chunks are 1024, 1024 and 452 frames, and the fourth call ends
        // here. A stream without a total gets full chunks, so its length comes from
        // deliveredFrames() and not from decoded.
        if ((total >= 0 && decoded >= total) || input->exhausted()) {
            endFrames.store(total >= 0 ? total : input->deliveredFrames(), std::memory_order_release);
            return false;
        }
        const int32_t n =
            static_cast<int32_t>(total >= 0 ? std::min<int64_t>(kReadChunk, total - decoded) : kReadChunk);
        input->read(left.data(), right.data(), n, rate);
        reportError();
        fifo.write(left.data(), right.data(), static_cast<size_t>(n));
        decoded += n;
        return true;
    }
    // Not on the audio thread: the handler may take a lock.
    void reportError() {
        // One playback counts and reports its first error only, however many reads follow.
        if (reported || input->error().empty()) return;
        reported = true;
        failures.fetch_add(1, std::memory_order_relaxed);
        library.report(input->error());
    }
};

ReadAheadSoundfile::ReadAheadSoundfile(const AudioLibrary& library, Mode mode) : library_(library), mode_(mode) {}

ReadAheadSoundfile::~ReadAheadSoundfile() {
    close();
    freeRetired(true);
}

void ReadAheadSoundfile::freeRetired(bool waitForReader) {
    // Loaded before the slots: a reader that marks too late to be seen here then finds current_
    // changed in mark() and lets go of the old playback.
    const Playback* current = current_.load(std::memory_order_seq_cst);
    while (true) {
        const Playback* reading = reading_.load(std::memory_order_seq_cst);
        const Playback* progress = progressReading_.load(std::memory_order_seq_cst);
        std::erase_if(playbacks_, [&](const std::unique_ptr<Playback>& p) {
            return p.get() != current && p.get() != reading && p.get() != progress;
        });
        // Without waiting, a playback that is still marked stays in the list until a later close()
        // or the destructor.
        if (!waitForReader || playbacks_.empty() || (playbacks_.size() == 1 && playbacks_[0].get() == current)) return;
        // Only at destruction: a block still reading finishes within a block period.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ReadAheadSoundfile::setResamplingRate(float hertz) {
    // A rate outside the range, or not finite, leaves the previous one in place; fractions are cut
    // off.
    if (std::isfinite(hertz) && hertz >= 1.0f && hertz <= 1.0e6f) rate_ = static_cast<int32_t>(hertz);
}

int32_t ReadAheadSoundfile::open() {
    const FileChooser& chooser = library_.fileChooser();
    if (!chooser) return 1;
    const std::optional<std::string> path = chooser();
    if (!path) return 1;
    Result<std::unique_ptr<SoundFileInput>> input = SoundFileInput::open(*path);
    if (!input.ok()) {
        failures_.fetch_add(1, std::memory_order_relaxed);
        library_.report(input.message());
        return 1;
    }
    // Only now is the old playback given up, so a cancelled chooser or a file that fails to open
    // leaves it playing.
    close();
    auto playback = std::make_unique<Playback>(std::move(*input), rate_, library_, failures_);
    Playback* p = playback.get();
    if (mode_ == Mode::ReaderThread) {
        // A quarter of a second is ready before the first block asks.
        const size_t ready = static_cast<size_t>(rate_ / 4);
        // At 48000 Hz this asks for 12000 frames and stops after 12 chunks, with 12288. A shorter
        // file ends the loop through decodeChunk().
        while (p->fifo.readableFrames() < ready && p->decodeChunk()) {
        }
        // From here the reader thread alone decodes.
        p->fifo.handOverProducer();
        p->reader = std::thread(&ReadAheadSoundfile::readerLoop, this, p);
    }
    playbacks_.push_back(std::move(playback));
    // Published last, when the FIFO is filled and the list owns the playback. A block that comes
    // between close() and this store gets silence.
    current_.store(p, std::memory_order_seq_cst);
    return 0;
}

void ReadAheadSoundfile::readerLoop(Playback* p) {
    // quit is looked at between chunks, so close() waits for one chunk's decoding or one sleep.
    while (!p->quit.load(std::memory_order_acquire)) {
        if (p->fifo.writableFrames() >= static_cast<size_t>(kReadChunk)) {
            if (!p->decodeChunk()) break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void ReadAheadSoundfile::close() {
    Playback* p = current_.exchange(nullptr, std::memory_order_seq_cst);
    if (p) {
        p->quit.store(true, std::memory_order_release);
        // Joined before freeRetired(), as destroying a joinable std::thread terminates the
        // program.
        if (p->reader.joinable()) p->reader.join();
    }
    freeRetired(false);
}

int64_t ReadAheadSoundfile::framesWhenRead() const {
    // Read without a mark, so this must not overlap a close() on another thread. The result stays
    // -1 in Synchronous mode, where decodeChunk() is not called.
    const Playback* p = current_.load(std::memory_order_acquire);
    return p ? p->endFrames.load(std::memory_order_acquire) : -1;
}

float ReadAheadSoundfile::duration() {
    const Playback* p = current_.load(std::memory_order_acquire);
    return p ? p->duration : 0.0f;
}

// Returns the current playback with the slot pointing at it, or null when none is open. If close()
// swaps current_ between the load and the store, the second load shows it and the loop marks the
// new value instead.
ReadAheadSoundfile::Playback* ReadAheadSoundfile::mark(std::atomic<Playback*>& slot) {
    Playback* p = current_.load(std::memory_order_seq_cst);
    while (true) {
        slot.store(p, std::memory_order_seq_cst);
        Playback* again = current_.load(std::memory_order_seq_cst);
        if (again == p) return p;
        p = again;
    }
}

float ReadAheadSoundfile::elapsed() {
    const Playback* p = mark(progressReading_);
    float seconds = 0.0f;
    if (p && p->rate > 0) {
        int64_t played = p->played.load(std::memory_order_relaxed);
        // played also counts the silence after the end: with a total of 1000, two blocks of 512
        // make 1024, shown as 1000.
        if (p->total >= 0) played = std::min(played, p->total);
        seconds = static_cast<float>(static_cast<double>(played) / p->rate);
    }
    progressReading_.store(nullptr, std::memory_order_release);
    return seconds;
}

void ReadAheadSoundfile::getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) {
    if (!buffers || numberOfBuffers < 2 || !buffers[0] || !buffers[1] || samples <= 0) return;
    float* left = buffers[0];
    float* right = buffers[1];
    const size_t n = static_cast<size_t>(samples);
    // The playback is marked before it is used, and used only if it is still
    // current after the mark: then close() sees the mark and keeps it.
    Playback* p = mark(reading_);
    if (!p) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        reading_.store(nullptr, std::memory_order_release);
        return;
    }
    if (mode_ == Mode::Synchronous) {
        // Decodes in place; past the end the input is silence.
        p->input->read(left, right, samples, p->rate);
        p->reportError();
    } else {
        const size_t got = p->fifo.read(left, right, n);
        std::fill(left + got, left + n, 0.0f);
        std::fill(right + got, right + n, 0.0f);
        // Silence after a known end is not lateness. With 1000 frames in total and 512 played, 488
        // are due: getting 488 counts nothing, getting 400 counts 88.
        const int64_t due = (p->total >= 0 ? p->total : INT64_MAX) - p->played.load(std::memory_order_relaxed);
        if (due > 0 && static_cast<int64_t>(got) < std::min<int64_t>(due, samples)) {
            late_.fetch_add(static_cast<uint64_t>(std::min<int64_t>(due, samples)) - got, std::memory_order_relaxed);
        }
    }
    p->played.fetch_add(samples, std::memory_order_relaxed);
    // Cleared after the last use of p, which freeRetired() may destroy from here on.
    reading_.store(nullptr, std::memory_order_release);
}

}  // namespace scopelab
