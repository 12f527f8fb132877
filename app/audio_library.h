#pragma once
// The boundary between the controller and the audio library: sound cards,
// sound files and the per-block callback. The controller only ever talks to
// these abstract classes; audio/ holds the implementations (the built-in
// loopback device, the offline driver, PortAudio cards, sound files).
//
// Thread safety: a card calls its delegate's inputReceivedFromSoundcard on the
// card's own audio thread. start/stop and the set-up calls come from the GUI
// thread; once stop() (or the card's destructor) has returned, the card makes no
// further callback. pushBuffers and rateScalar are called from inside the
// callback. A sound file's getBuffers is called on the audio thread; open,
// close and duration on the GUI thread; elapsed on either.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scopelab {

class PopupControl;
class AFSoundcard;

class AFSoundcardDelegate {
public:
    virtual ~AFSoundcardDelegate() = default;
    // Once per block: buffers[0] is the left channel, buffers[1] the right,
    // each `samples` floats. The delegate may overwrite both.
    virtual void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers,
                                            int32_t numberOfBuffers, int32_t samples) = 0;
};

// What a card has counted since it was made, for the window's status line.
struct CardCounters {
    uint64_t blocks = 0;      // blocks delivered (input) or pushed (output)
    uint64_t underruns = 0;   // output: the device found too little and played silence
    uint64_t overflows = 0;   // output: samples dropped to keep latency short; input: device overruns
};

class AFSoundcard {
public:
    virtual ~AFSoundcard() = default;
    virtual void setResamplingRate(float hertz) = 0;
    virtual void setBufferLength(int32_t samples) = 0;
    virtual void setManagedDeviceMenu(PopupControl* menu) = 0;
    virtual void setDelegate(AFSoundcardDelegate* delegate) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual double rateScalar() = 0;
    virtual void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples,
                             double rateScalar) = 0;
    // Any thread.
    virtual CardCounters counters() const { return {}; }
};

class AFManager {
public:
    virtual ~AFManager() = default;
    // A new card owned by the caller, or none.
    virtual std::unique_ptr<AFSoundcard> newInputSoundcard() = 0;
    virtual std::unique_ptr<AFSoundcard> newOutputSoundcard() = 0;
};

class AFSoundfile {
public:
    virtual ~AFSoundfile() = default;
    virtual void setResamplingRate(float hertz) = 0;
    // 0 when a file was opened; the library chooses the file.
    virtual int32_t open() = 0;
    virtual void close() = 0;
    virtual float duration() = 0;
    virtual float elapsed() = 0;
    // The buffers receive the file's next block.
    virtual void getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) = 0;
};

// Asks the user for a sound file: a path, or nothing when cancelled.
using FileChooser = std::function<std::optional<std::string>()>;
// Receives a one-line message for the window's message line. Called on the GUI
// thread, or on a thread of the library that is not in the per-block path.
using MessageHandler = std::function<void(const std::string&)>;

// The library as a whole: the factory for managers and sound files.
//
// Thread safety: the chooser and the handler are set on the GUI thread before
// any card or sound file is made.
class AudioLibrary {
public:
    virtual ~AudioLibrary() = default;
    virtual std::unique_ptr<AFManager> createManager() = 0;
    // A sound file made by initAsInput, or none.
    virtual std::unique_ptr<AFSoundfile> createSoundfileAsInput() = 0;

    // The front end's file chooser, asked by a sound file's open().
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    const FileChooser& fileChooser() const { return chooser_; }
    // Where cards and sound files report what went wrong (device, reason).
    void setMessageHandler(MessageHandler handler) { messages_ = std::move(handler); }
    void report(const std::string& message) const {
        if (messages_) messages_(message);
    }

private:
    FileChooser chooser_;
    MessageHandler messages_;
};

}  // namespace scopelab
