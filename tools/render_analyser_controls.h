#pragma once
// The analyser's and the spectrogram's controls for --set and --at: every
// setting by name, words where the setting is a choice ("hann", "exp", "A",
// "log"), reached through the controller as view<LiveAnalyser>().

namespace scopelab::render {

class ControlRegistry;

void registerAnalyserControls(ControlRegistry& r);

}  // namespace scopelab::render
