#pragma once
// The life of the sound cards and the sound file: made from the audio library
// with the rate, block length and safety they run at, started, stopped,
// closed, and dropped when the source switches to a sound file. A dropped
// object may still be running (a playing file goes on, a card goes on calling
// back), so it is kept, not destroyed, until termination.
//
// Thread safety:
// - GUI thread: every member function except the three readers below.
// - Any thread (the audio thread included): input(), output() and
//   soundFile() read atomics; a card or sound file they return stays alive
//   until close() or terminate(), which the owner calls only after the card
//   that drives the cycle has been stopped; a dropped one until terminate().
// - The generation counter is bumped (relaxed) before each open() and
//   before a start() of stopped cards, so the cycle tells the blocks of new
//   or restarted cards from those of the old ones: a restart opens the
//   streams anew, and the loop's delay may come back another.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/audio_library.h"
#include "base/try_lock.h"

namespace scopelab {

class PopupControl;

// A card or sound file with its owner and a pointer the audio thread may read
// at any time.
template <class T>
class SharedObject {
public:
    T* get() const { return live_.load(std::memory_order_acquire); }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    void reset(std::unique_ptr<T> object = nullptr) {
        live_.store(object.get(), std::memory_order_release);
        owner_ = std::move(object);
    }
    // Gives up the reference without destroying the object.
    std::unique_ptr<T> drop() {
        live_.store(nullptr, std::memory_order_release);
        return std::move(owner_);
    }

private:
    std::unique_ptr<T> owner_;
    std::atomic<T*> live_{nullptr};
};

// What new cards are made with.
struct CardSettings {
    float rate = 0;
    int32_t blockLength = 0;
    int32_t outputSafety = 2;      // sound-card mode's output card only
    PopupControl* inputMenu = nullptr;   // the input card's device menu
    PopupControl* outputMenu = nullptr;  // the output card's device menu
};

class CardLifecycle {
public:
    // Cards are made from `library` with `delegate` as their delegate;
    // `generation` counts the opens and the restarts.
    CardLifecycle(AudioLibrary& library, AFSoundcardDelegate& delegate, std::atomic<uint64_t>& generation);
    // Releases everything without stopping it: the owner calls stopAll()
    // first, before anything the cards call back into goes away.
    ~CardLifecycle() = default;

    CardLifecycle(const CardLifecycle&) = delete;
    CardLifecycle& operator=(const CardLifecycle&) = delete;

    // Sound-card mode: a new generation, then an input card and an output
    // card, each from a manager of its own (either may be missing when the
    // library makes none). Nothing is started.
    void open(const CardSettings& settings);
    // Releases both cards, the manager, the sound file and the button lock.
    void close();
    void start();
    void stop();
    // Stops both cards and closes them.
    void stopAndClose();

    // The switch to a sound file: the sound file and both cards are dropped
    // (kept until termination), in that order.
    void dropAll();
    // Sound-file mode after dropAll(): the button lock, then an output card
    // (without the safety level) and a sound file as input at the rate.
    // False, with neither made, when the library makes no manager.
    bool openForSoundFile(const CardSettings& settings);
    // Puts `file` in place as the sound file, releasing the one before.
    void replaceSoundFile(std::unique_ptr<AFSoundfile> file) { soundFile_.reset(std::move(file)); }

    // Stops both cards and every dropped card.
    void stopAll();
    // Termination: stops everything, closes, and releases what was dropped.
    void terminate();

    AFSoundcard* input() const { return input_.get(); }
    AFSoundcard* output() const { return output_.get(); }
    AFSoundfile* soundFile() const { return soundFile_.get(); }
    AFManager* manager() const { return manager_.get(); }
    // Held while a press of the play button is handled (sound-file mode).
    TryLock* buttonLock() const { return buttonLock_.get(); }
    // Cards and sound files dropped and kept until termination.
    std::size_t keptCards() const { return droppedCards_.size(); }
    std::size_t keptSoundFiles() const { return droppedSoundFiles_.size(); }

private:
    AudioLibrary& library_;
    AFSoundcardDelegate& delegate_;
    std::atomic<uint64_t>& generation_;
    bool stopped_ = false;  // stop() called since the last open() or start()
    std::unique_ptr<AFManager> manager_;
    SharedObject<AFSoundcard> input_;
    SharedObject<AFSoundcard> output_;
    SharedObject<AFSoundfile> soundFile_;
    std::unique_ptr<TryLock> buttonLock_;
    std::vector<std::unique_ptr<AFSoundcard>> droppedCards_;
    std::vector<std::unique_ptr<AFSoundfile>> droppedSoundFiles_;
};

}  // namespace scopelab
