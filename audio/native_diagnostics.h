#pragma once
// Keeps the ALSA and JACK libraries' own diagnostics (printed while PortAudio
// probes devices and servers) off the user's terminal.
//
// Thread safety: call on the GUI thread before Pa_Initialize, while no stream runs.

namespace scopelab {

void silenceNativeAudioDiagnostics();

}  // namespace scopelab
