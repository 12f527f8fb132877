#include "app/oscilloscope.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/documents_folder.h"
#include "base/popup_tables.h"
#include "base/system_log.h"
#include "engine/measurement_step.h"
#include "engine/waveform_rows.h"
#include "export/waveform_file.h"
#include "filters/iir_design.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab {
namespace {

CycleControls cycleControls(WindowControls& c) {
    CycleControls controls;
    controls.volumes[0] = &c.vol1;
    controls.volumes[1] = &c.vol2;
    controls.volumes[2] = &c.vol3;
    SliderControl* const eq[9] = {&c.eq1, &c.eq2, &c.eq3, &c.eq4, &c.eq5, &c.eq6, &c.eq7, &c.eq8, &c.eq9};
    for (int i = 0; i < 9; ++i) controls.equaliser[i] = eq[i];
    controls.readouts[0] = &c.value1;
    controls.readouts[1] = &c.value2;
    controls.readouts[2] = &c.value3;
    controls.devices[0] = &c.popup;
    controls.devices[1] = &c.deviceMenu;
    return controls;
}

}  // namespace

Oscilloscope::Oscilloscope(AudioLibrary& library, WindowControls& controls, Display* oscilloView,
                           Speana* speanaView)
    : popup(&controls.popup),
      speana(speanaView),
      oscillo(oscilloView),
      file(&controls.file),
      errtext(&controls.errtext),
      list(&controls.list),
      deviceMenu(&controls.deviceMenu),
      progress(&controls.progress),
      cards(library, *this, cardGeneration),
      value1(&controls.value1),
      value2(&controls.value2),
      value3(&controls.value3),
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
      oscillosw(&controls.oscillosw),
      homeDirectory(userHomeDirectory()),
      cycle_(*this, cycleControls(controls)),
      engine(cycle_.engine),
      library_(library),
      controls_(controls) {
    waveformWriter_ =
        std::make_unique<WaveformFileWriter>([this](const std::string& m) { postMessage(MessageKind::kExport, m); });
    waveformWriter_->setPath(documentsDirectory() + "/waveform.csv");
    if (oscillo) oscillo->setWaveformSink(waveformWriter_.get());
    // The export's lines go through the oscilloscope view, which writes them
    // to the waveform file; without that view nothing is exported.
    CycleSinks sinks;
    sinks.scope = oscillo;
    sinks.exportLines = oscillo;
    sinks.spectrum = speana;
    sinks.responsePoints = &responsePoints;
    sinks.detector = &preciseDetector;
    sinks.progress = this;
    cycle_.setSinks(sinks);
    // What the cards and sound files report reaches the message line.
    library_.setMessageHandler([this](const std::string& m) { postMessage(MessageKind::kDevice, m); });
}

Oscilloscope::~Oscilloscope() {
    // Stop every card before anything it calls back into goes away.
    cards.stopAll();
    if (oscillo) oscillo->setWaveformSink(nullptr);
    library_.setMessageHandler(nullptr);
}

void Oscilloscope::setHomeDirectory(std::string home, bool whole) {
    homeDirectory = std::move(home);
    homeIsWhole_ = whole;
    waveformWriter_->setPath(documentsDirectory() + "/waveform.csv");
}

std::string Oscilloscope::documentsDirectory() const {
    return documentsFolderOf(homeDirectory, homeIsWhole_);
}

void Oscilloscope::showMessage(MessageKind kind, std::string message, int32_t line) {
    controls_.errkind = message.empty() ? MessageKind::kNone : kind;
    controls_.errline = message.empty() ? 0 : line;
    errtext->setStringValue(std::move(message));
}

void Oscilloscope::postMessage(MessageKind kind, std::string message) {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.emplace_back(kind, std::move(message));
}

bool Oscilloscope::showPendingMessages() {
    std::vector<std::pair<MessageKind, std::string>> pending;
    {
        std::lock_guard<std::mutex> lock(messagesMutex_);
        pending.swap(messages_);
    }
    if (pending.empty()) return false;
    showMessage(pending.back().first, std::move(pending.back().second));
    return true;
}

void Oscilloscope::flushWaveformFile() { waveformWriter_->flush(); }

bool Oscilloscope::waitForWaveformFile(int milliseconds) {
    return waveformWriter_->flushFor(std::chrono::milliseconds(milliseconds));
}

void Oscilloscope::abandonWaveformExport() { waveformWriter_->abandon(); }

void Oscilloscope::protectFromExports(const std::vector<std::string>& paths) {
    waveformWriter_->setProtectedFiles(paths);
}

void Oscilloscope::protectInputFromExports(const std::string& kind, const std::string& path) {
    if (path.empty()) {
        protectedInputs_.erase(kind);
    } else {
        protectedInputs_[kind] = path;
    }
    std::vector<std::string> paths;
    for (const auto& [k, p] : protectedInputs_) paths.push_back(p);
    waveformWriter_->setProtectedFiles(paths);
}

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
    cards.terminate();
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
    detectorRows_ = findDetectorRows(commands);
    snapshot.detector = detectorRows_;
    snapshot.generation = ++networkGeneration_;
    cycle_.publish(snapshot);
}

void Oscilloscope::setReadoutSink(ReadoutSink* sink) {
    CycleSinks sinks = cycle_.sinks();
    sinks.readouts = sink;
    cycle_.setSinks(sinks);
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

CardSettings Oscilloscope::cardSettings() const {
    CardSettings settings;
    settings.rate = static_cast<float>(smplrate.load());
    settings.blockLength = samples;
    settings.outputSafety = outputSafety;
    settings.inputMenu = popup;
    settings.outputMenu = deviceMenu;
    return settings;
}

void Oscilloscope::opensoundcard() {
    t = 0;
    cards.open(cardSettings());
}

void Oscilloscope::closesoundcard() { cards.close(); }

void Oscilloscope::start() { cards.start(); }

void Oscilloscope::stop() { cards.stop(); }

void Oscilloscope::ratechanged(const PopupControl& sender) {
    if (cards.soundFile()) return;
    const int32_t tag = sender.selectedTag();
    cards.stopAndClose();
    // A tag outside the table keeps the rate.
    if (const auto rate = popups::kSampleRate.valueForTag(tag)) smplrate = *rate;
    systemLog("SMPL=" + std::to_string(tag));
    opensoundcard();
    start();
}

void Oscilloscope::sizechanged(const PopupControl& sender) {
    if (cards.soundFile()) return;
    const int32_t tag = sender.selectedTag();
    cards.stopAndClose();
    // A tag outside the table keeps the block length.
    if (const auto n = popups::kBlockLength.valueForTag(tag)) samples = *n;
    opensoundcard();
    start();
}

void Oscilloscope::safetyChanged(const PopupControl& sender) {
    // A tag outside the table keeps the level.
    const auto level = popups::kOutputSafety.valueForTag(sender.selectedTag());
    if (!level || *level == outputSafety) return;
    outputSafety = *level;
    if (cards.soundFile()) return;  // taken when the cards are made next
    cards.stopAndClose();
    opensoundcard();
    start();
}

// ------------------------------------------------------- the block cycle

bool Oscilloscope::drivesCycle(AFSoundcard* card, AFSoundcard*& output) const {
    // In sound-card mode the input card drives the cycle, in sound-file mode the
    // output card made by the switch. Blocks from a card whose reference was
    // dropped are not processed, so two cycles never run at once.
    // The output card is read first: the source switch drops the input card
    // before it makes a new output card, so a block whose card still drives
    // the cycle pushes into the output card of its own time, never into one
    // the GUI is still setting up.
    output = cards.output();
    AFSoundcard* driver = filesw.load(std::memory_order_acquire) == 1 ? output : cards.input();
    return card != nullptr && card == driver;
}

void Oscilloscope::inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers,
                                              int32_t numberOfBuffers, int32_t n) {
    AFSoundcard* output = nullptr;
    if (!drivesCycle(card, output)) {
        // The output card clocks itself in sound-card mode too; only blocks
        // from cards whose reference was dropped are counted.
        (card == output ? cycle_.counters.outputClockBlocks : cycle_.counters.discardedBlocks)
            .fetch_add(1, std::memory_order_relaxed);
        return;
    }
    cycle_.process(card, output, cards.soundFile(), buffers, numberOfBuffers, n);
}

void Oscilloscope::netdraw(int32_t n) { scopelab::netdraw(engine, *this, cycle_.sinks(), n); }

void Oscilloscope::savewave(const float* a, const float* b, int32_t count) {
    scopelab::savewave(*this, cycle_.sinks().exportLines, a, b, count);
}

const MergedSweep* Oscilloscope::followSweeps() {
    const PreciseSweep& latest = preciseDetector.latest();
    if (!latest.complete) return nullptr;
    sweepMerge.take(latest);
    return sweepMerge.empty() ? nullptr : &sweepMerge.result();
}

PreciseResponse Oscilloscope::preciseResponse() {
    if (const MergedSweep* merged = followSweeps()) return mergedResponse(*merged, calibrationOn(), preciseReference());
    return scopelab::preciseResponse(preciseDetector.latest(), calibrationOn(), preciseReference());
}

DistortionTable Oscilloscope::preciseDistortion() {
    if (const MergedSweep* merged = followSweeps()) return distortionTable(merged->sweep);
    return distortionTable(preciseDetector.latest());
}

void Oscilloscope::cal() {
    // A press while on (or while a reference waits to be taken) switches off;
    // otherwise the cycle takes the reference at its next block.
    int32_t state = calsw.load(std::memory_order_acquire);
    if (state == kCalibrationOff) {
        // The precise detector's reference is always a complete raw sweep,
        // whatever the button did before.
        const PreciseSweep& latest = preciseDetector.latest();
        if (latest.complete) {
            preciseReference_ = latest;
        } else {
            preciseReference_.reset();
        }
    }
    while (!calsw.compare_exchange_weak(state, state == kCalibrationOff ? kCalibrationRequested : kCalibrationOff,
                                        std::memory_order_acq_rel)) {
    }
}

}  // namespace scopelab
