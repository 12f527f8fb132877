#pragma once
// What a message on the window's message line is about, set by whoever puts
// it there, so the front ends decide by kind (clear a device message once
// blocks flow again, count an export failure) and never by the message's
// words. The script line a message names comes with it (WindowControls::errline).

#include <cstdint>

namespace scopelab {

enum class MessageKind : uint8_t {
    kNone,        // no message, or one put there without a kind
    kCompile,     // the compiler's; an error names the script line it stopped at
    kStorage,     // a script load or save
    kExport,      // the waveform export's writer
    kDevice,      // the audio library: cards, devices, sound files
    kSourceMode,  // switching between sound card and sound file
    kFileAction,  // the window's own file actions: FRD, report image, reference
    kNumberField, // how a number field's text was read
};

}  // namespace scopelab
