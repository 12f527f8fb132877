#pragma once
// The boundary between the controller and the audio library: the factory of
// sound cards and sound files (engine/sound_ports.h declares what the cards
// and files do). The controller only ever talks to these abstract classes;
// audio/ holds the implementations (the built-in loopback device, the offline
// driver, PortAudio and JACK cards, sound files).
//
// Thread safety: see engine/sound_ports.h for cards and sound files; the
// library's chooser and handler are set on the GUI thread before any card or
// sound file is made.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/sound_ports.h"

namespace scopelab {

class AFManager {
public:
    virtual ~AFManager() = default;
    // A new card owned by the caller, or none.
    virtual std::unique_ptr<AFSoundcard> newInputSoundcard() = 0;
    virtual std::unique_ptr<AFSoundcard> newOutputSoundcard() = 0;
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
