#include "app/oscilloscope.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/documents_folder.h"
#include "base/system_log.h"
#include "export/waveform_file.h"
#include "filters/iir_design.h"
#include "views/display.h"

namespace scopelab {
namespace {

std::string userHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace

Oscilloscope::Oscilloscope(AudioLibrary& library, WindowControls& controls, Display* oscilloView,
                           Speana* speanaView)
    : popup(&controls.popup),
      speana(speanaView),
      oscillo(oscilloView),
      file(&controls.file),
      value1(&controls.value1),
      value2(&controls.value2),
      value3(&controls.value3),
      errtext(&controls.errtext),
      list(&controls.list),
      vol1(&controls.vol1),
      vol2(&controls.vol2),
      vol3(&controls.vol3),
      eq1(&controls.eq1),
      eq2(&controls.eq2),
      eq3(&controls.eq3),
      eq4(&controls.eq4),
      eq5(&controls.eq5),
      eq6(&controls.eq6),
      eq7(&controls.eq7),
      eq8(&controls.eq8),
      eq9(&controls.eq9),
      deviceMenu(&controls.deviceMenu),
      oscillosw(&controls.oscillosw),
      progress(&controls.progress),
      homeDirectory(userHomeDirectory()),
      library_(library),
      controls_(controls),
      work_(std::make_unique<WorkArrays>()),
      firDesigner_(std::make_unique<FirDesigner>()) {
    waveformWriter_ = std::make_unique<WaveformFileWriter>([this](const std::string& m) { postMessage(m); });
    waveformWriter_->setPath(documentsDirectory() + "/waveform.csv");
    if (oscillo) oscillo->setWaveformSink(waveformWriter_.get());
    // What the cards and sound files report reaches the message line.
    library_.setMessageHandler([this](const std::string& m) { postMessage(m); });
}

Oscilloscope::~Oscilloscope() {
    // Stop every card before anything it calls back into goes away.
    if (inputSoundcard) inputSoundcard->stop();
    if (outputSoundcard) outputSoundcard->stop();
    for (auto& card : droppedCards_) card->stop();
    if (oscillo) oscillo->setWaveformSink(nullptr);
    library_.setMessageHandler(nullptr);
}

void Oscilloscope::setHomeDirectory(std::string home) {
    homeDirectory = std::move(home);
    waveformWriter_->setPath(documentsDirectory() + "/waveform.csv");
}

std::string Oscilloscope::documentsDirectory() const {
    return documentsFolder(homeDirectory, std::getenv("XDG_CONFIG_HOME"));
}

void Oscilloscope::postMessage(std::string message) {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.push_back(std::move(message));
}

bool Oscilloscope::showPendingMessages() {
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(messagesMutex_);
        pending.swap(messages_);
    }
    if (pending.empty()) return false;
    errtext->setStringValue(pending.back());
    return true;
}

void Oscilloscope::flushWaveformFile() { waveformWriter_->flush(); }

uint64_t Oscilloscope::waveformFailures() const { return waveformWriter_->failures(); }

void Oscilloscope::applicationDidFinishLaunching() {
    smplrate = 96000;
    samples = 512;
    names.setFixedNames();
    oscsw = 0;
    coefsw = 0;
    iirlpfcoef(10);
    publishNetwork();
    opensoundcard();
    file->setStringValue("test");
}

bool Oscilloscope::applicationShouldTerminate() {
    if (inputSoundcard) inputSoundcard->stop();
    if (outputSoundcard) outputSoundcard->stop();
    for (auto& card : droppedCards_) card->stop();
    closesoundcard();
    droppedCards_.clear();
    droppedSoundFiles_.clear();
    return true;
}

void Oscilloscope::oscilloChanged(const PopupControl& sender) { oscsw = sender.selectedTag() == 1 ? 0 : 1; }

void Oscilloscope::publishNetwork() {
    NetworkSnapshot snapshot;
    snapshot.commands = commands;
    snapshot.a1 = a1;
    snapshot.a2 = a2;
    snapshot.b0 = b0;
    snapshot.b1 = b1;
    snapshot.b2 = b2;
    snapshot.spesw = spesw;
    snapshot.inten = inten;
    network_.publish(snapshot);
}

void Oscilloscope::iirlpfcoef(int32_t fc) {
    const IirCoefficients c = designIirLowpass(fc, smplrate);
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

// ---------------------------------------------------------------- sound cards

void Oscilloscope::opensoundcard() {
    manager = library_.createManager();
    inputSoundcard.reset(manager ? manager->newInputSoundcard() : nullptr);
    if (inputSoundcard) {
        inputSoundcard->setResamplingRate(static_cast<float>(smplrate.load()));
        inputSoundcard->setBufferLength(samples);
        inputSoundcard->setManagedDeviceMenu(popup);
        inputSoundcard->setDelegate(this);
    }
    t = 0;
    manager = library_.createManager();
    outputSoundcard.reset(manager ? manager->newOutputSoundcard() : nullptr);
    if (outputSoundcard) {
        outputSoundcard->setResamplingRate(static_cast<float>(smplrate.load()));
        outputSoundcard->setBufferLength(samples);
        outputSoundcard->setDelegate(this);
        outputSoundcard->setManagedDeviceMenu(deviceMenu);
    }
}

void Oscilloscope::closesoundcard() {
    inputSoundcard.reset();
    outputSoundcard.reset();
    manager.reset();
    soundFile.reset();
    buttonLock.reset();
}

void Oscilloscope::start() {
    if (inputSoundcard) inputSoundcard->start();
    if (outputSoundcard) outputSoundcard->start();
}

void Oscilloscope::stop() {
    if (inputSoundcard) inputSoundcard->stop();
    if (outputSoundcard) outputSoundcard->stop();
}

void Oscilloscope::closeAndReopenRunning() {
    if (inputSoundcard) inputSoundcard->stop();
    if (outputSoundcard) outputSoundcard->stop();
    closesoundcard();
}

void Oscilloscope::ratechanged(const PopupControl& sender) {
    if (soundFile) return;
    const int32_t tag = sender.selectedTag();
    closeAndReopenRunning();
    switch (tag) {
        case 1: smplrate = 48000; break;
        case 2: smplrate = 96000; break;
        case 3: smplrate = 192000; break;
        default: break;
    }
    systemLog("SMPL=" + std::to_string(tag));
    opensoundcard();
    start();
}

void Oscilloscope::sizechanged(const PopupControl& sender) {
    if (soundFile) return;
    const int32_t tag = sender.selectedTag();
    closeAndReopenRunning();
    switch (tag) {
        case 1: samples = 512; break;
        case 2: samples = 1024; break;
        case 3: samples = 2048; break;
        default: break;
    }
    opensoundcard();
    start();
}

// ------------------------------------------------------------------ receivers

void Oscilloscope::fircoef(const float* bandGains, float* taps) {
    // `taps` is the cycle's tap array of kWorkBufferLength floats.
    const int32_t n = std::clamp(samples.load(std::memory_order_relaxed), 0, kWorkBufferLength);
    firDesigner_->design(bandGains, smplrate.load(std::memory_order_relaxed), n, taps);
}


}  // namespace scopelab
