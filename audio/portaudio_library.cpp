#include "audio/portaudio_library.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <pa_jack.h>

#include <cstdlib>
#include <string>

#include "audio/native_diagnostics.h"
#include "audio/device_menu.h"
#include "audio/device_soundcard.h"
#include "audio/portaudio_context.h"
#include "audio/read_ahead_soundfile.h"
#include "base/popup_tables.h"

namespace scopelab {
namespace {

// True when the JACK library in use is PipeWire's (the program runs under pw-jack).
bool onPipeWiresJackLibrary() {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
           std::string(info.dli_fname).find("pipewire") != std::string::npos;
}

}  // namespace

// ------------------------------------------------------------------ context

PortAudioContext::PortAudioContext(const AudioLibrary& library)
    : library_(library), loopbackManager_(loopbackLibrary_.createManager()) {
    initialize();
}

PortAudioContext::~PortAudioContext() {
    if (initialized_) Pa_Terminate();
}

void PortAudioContext::initialize() {
    silenceNativeAudioDiagnostics();
    // JACK is served by JackHost, which can let go of a server that went away
    // and reach one that came back. PortAudio's own JACK host can do neither
    // (it waits for ten minutes to stop a stream of a lost server and aborts
    // when shut down), so it is kept from connecting: JACK refuses a client
    // name this long (as long as the JACK library's limit, which leaves no
    // room for the terminating zero). PipeWire's JACK library (pw-jack) cuts
    // long names short instead; under it, PortAudio starts with PipeWire
    // pointed at a server that does not exist, as a lost server would make
    // Pa_Terminate abort. (PipeWire's ALSA entries are then missing from the
    // list; the JACK entries reach the same graph.)
    static const std::string refusedName(static_cast<size_t>(jack_client_name_size()), 'x');
    PaJack_SetClientName(refusedName.c_str());
    const bool pipeWireJack = onPipeWiresJackLibrary();
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string userRemote = remote ? remote : "";
    if (pipeWireJack) setenv("PIPEWIRE_REMOTE", "scopelab-keeps-portaudio-off-jack", 1);
    const PaError error = Pa_Initialize();
    if (pipeWireJack && remote) {
        setenv("PIPEWIRE_REMOTE", userRemote.c_str(), 1);
    } else if (pipeWireJack) {
        unsetenv("PIPEWIRE_REMOTE");
    }
    initialized_ = error == paNoError;
    silenceNativeAudioDiagnostics();
    if (!initialized_) {
        report(std::string("Sound cards unavailable: ") + Pa_GetErrorText(error));
        inputs_.clear();
        outputs_.clear();
    } else {
        scanDevices();
    }
    scanJackDevices();
}

bool PortAudioContext::rescan() {
    if (openStreams_ > 0) {
        report("Stop the sound cards to rescan devices.");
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
        // JACK is JackHost's, even where PortAudio's JACK host got connected
        // (a JACK library that takes the refused name).
        if (api && api->type == paJACK) continue;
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

void PortAudioContext::scanJackDevices() {
    for (const bool input : {true, false}) {
        for (const JackDevice& d : jack_.scan(input)) {
            PaDevice device;
            device.name = d.client;
            device.title = std::string(JackHost::kHostTitle) + ": " + d.client;
            device.jackClient = d.client;
            device.channels = d.channels;
            device.defaultRate = d.rate;
            (input ? inputs_ : outputs_).push_back(device);
        }
    }
}

const PaDevice* PortAudioContext::defaultDevice(bool input) const {
    if (devices(input).empty()) return nullptr;
    const PaDeviceIndex index =
        initialized_ ? (input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice()) : paNoDevice;
    for (const PaDevice& d : devices(input)) {
        if (!d.isJack() && d.index == index) return &d;
    }
    return &devices(input).front();
}

// ------------------------------------------------------------------ manager

namespace {

class PortAudioManager : public AFManager {
public:
    explicit PortAudioManager(std::shared_ptr<PortAudioContext> context) : context_(std::move(context)) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override {
        return std::make_unique<DeviceSoundcard>(context_, true);
    }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override {
        return std::make_unique<DeviceSoundcard>(context_, false);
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

std::vector<PopupItem> PortAudioLibrary::deviceMenuEntries(bool input) const {
    return DeviceMenu::entries(*context_, input);
}

std::vector<DeviceOffer> PortAudioLibrary::deviceOffers(bool input) const {
    return scopelab::deviceOffers(*context_, input, popups::kSampleRate.values());
}

}  // namespace scopelab
