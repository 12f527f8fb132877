#include "audio/portaudio_library.h"

#include <chrono>
#include <thread>

#include <jack/jack.h>
#include <pa_jack.h>

#include "audio/native_diagnostics.h"
#include "audio/portaudio_card.h"
#include "audio/portaudio_context.h"
#include "audio/read_ahead_soundfile.h"

namespace scopelab {

// ------------------------------------------------------------------ context

PortAudioContext::PortAudioContext(const AudioLibrary& library)
    : library_(library), loopbackManager_(loopbackLibrary_.createManager()) {
    initialize();
}

PortAudioContext::~PortAudioContext() {
    // With its server gone PortAudio's JACK host would abort here; the process
    // is better off keeping PortAudio's state until it ends.
    if (initialized_ && !jackLost_.load() && !jackServerGone()) Pa_Terminate();
}

bool PortAudioContext::isJackDevice(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type == paJACK;
}

bool PortAudioContext::jackServerGone() const {
    if (!initialized_ || Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) return false;
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("scopelab-probe", JackNoStartServer, &status);
    if (!probe) return true;
    jack_client_close(probe);
    return false;
}

bool PortAudioContext::jackServerConfirmedGone() const {
    // A loaded machine may let one probe time out while the server runs; a
    // stream left running on a live server would call a freed card.
    for (int probe = 0; probe < 3; ++probe) {
        if (!jackServerGone()) return false;
        if (probe < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    jackLost_.store(true);
    return true;
}

void PortAudioContext::initialize() {
    silenceNativeAudioDiagnostics();
    // PortAudio looks for a JACK server only here, and names its client now.
    PaJack_SetClientName("scopelab");
    const PaError error = Pa_Initialize();
    initialized_ = error == paNoError;
    // PortAudio's JACK host installs handlers of its own; keep them quiet too.
    silenceNativeAudioDiagnostics();
    if (!initialized_) {
        report(std::string("Sound cards unavailable: ") + Pa_GetErrorText(error));
        inputs_.clear();
        outputs_.clear();
        return;
    }
    scanDevices();
}

bool PortAudioContext::rescan() {
    if (openStreams_ > 0) {
        report("Stop the sound cards to rescan devices.");
        return false;
    }
    if (jackServerGone() || jackLost_.load()) {
        report("The JACK server has stopped: restart scopelab to find devices again.");
        return false;
    }
    if (initialized_) Pa_Terminate();
    initialized_ = false;
    initialize();
    return true;
}

void PortAudioContext::scanDevices() {
    inputs_.clear();
    outputs_.clear();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        PaDevice device;
        device.name = info->name ? info->name : "?";
        device.title = std::string(api && api->name ? api->name : "?") + ": " + device.name;
        device.index = i;
        device.defaultRate = info->defaultSampleRate;
        if (info->maxInputChannels > 0) {
            device.channels = info->maxInputChannels;
            inputs_.push_back(device);
        }
        if (info->maxOutputChannels > 0) {
            device.channels = info->maxOutputChannels;
            outputs_.push_back(device);
        }
    }
}

const PaDevice* PortAudioContext::defaultDevice(bool input) const {
    if (!initialized_) return nullptr;
    const PaDeviceIndex index = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    for (const PaDevice& d : devices(input)) {
        if (d.index == index) return &d;
    }
    return devices(input).empty() ? nullptr : &devices(input).front();
}

// ------------------------------------------------------------------ manager

namespace {

class PortAudioManager : public AFManager {
public:
    explicit PortAudioManager(std::shared_ptr<PortAudioContext> context) : context_(std::move(context)) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override {
        return std::make_unique<PortAudioCard>(context_, true);
    }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override {
        return std::make_unique<PortAudioCard>(context_, false);
    }

private:
    std::shared_ptr<PortAudioContext> context_;
};

}  // namespace

// ------------------------------------------------------------------ library

PortAudioLibrary::PortAudioLibrary() : context_(std::make_shared<PortAudioContext>(*this)) {}
PortAudioLibrary::~PortAudioLibrary() = default;

std::unique_ptr<AFManager> PortAudioLibrary::createManager() {
    return std::make_unique<PortAudioManager>(context_);
}

std::unique_ptr<AFSoundfile> PortAudioLibrary::createSoundfileAsInput() {
    return std::make_unique<ReadAheadSoundfile>(*this, ReadAheadSoundfile::Mode::ReaderThread);
}

bool PortAudioLibrary::rescan() { return context_->rescan(); }

std::vector<std::string> PortAudioLibrary::deviceTitles(bool input) const {
    std::vector<std::string> titles{kDefaultTitle};
    for (const PaDevice& d : context_->devices(input)) titles.push_back(d.title);
    titles.push_back(kLoopbackTitle);
    return titles;
}

}  // namespace scopelab
