#include "app/oscilloscope.h"

#include <cstdlib>

#include "app/documents_folder.h"
#include "base/popup_tables.h"
#include "base/system_log.h"
#include "engine/measurement_step.h"
#include "engine/waveform_rows.h"
#include "views/display.h"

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

Oscilloscope::Oscilloscope(AudioLibrary& library, WindowControls& controls, std::vector<ViewSink*> views)
    : popup(&controls.popup),
      oscillo(nullptr),
      file(&controls.file),
      errtext(&controls.errtext),
      list(&controls.list),
      deviceMenu(&controls.deviceMenu),
      progress(&controls.progress),
      unread_(controls),
      cards_(library, *this, switches_.cardGeneration),
      messages_(controls.errtext, controls.errkind, controls.errline),
      waveform_([this](const std::string& m) { postMessage(MessageKind::kExport, m); }),
      homeDirectory_(userHomeDirectory()),
      cycle_(switches_, cycleControls(controls)),
      library_(library) {
    waveform_.setFolder(documentsDirectory());
    CycleSinks sinks;
    std::erase(views, nullptr);
    sinks.views = std::move(views);
    // The export's lines go through the oscilloscope view, which writes them
    // to the waveform file; without that view nothing is exported.
    for (ViewSink* v : sinks.views)
        if (!oscillo) oscillo = dynamic_cast<Display*>(v);
    if (oscillo) oscillo->setWaveformSink(waveform_.sink());
    sinks.exportLines = oscillo;
    sinks.responsePoints = &measurement_.responsePoints();
    sinks.detector = &measurement_.detectors();
    sinks.progress = this;
    cycle_.setSinks(sinks);
    // What the cards and sound files report reaches the message line.
    library_.setMessageHandler([this](const std::string& m) { postMessage(MessageKind::kDevice, m); });
}

Oscilloscope::~Oscilloscope() {
    // Stop every card before anything it calls back into goes away.
    cards_.stopAll();
    if (oscillo) oscillo->setWaveformSink(nullptr);
    library_.setMessageHandler(nullptr);
}

void Oscilloscope::setHomeDirectory(std::string home, bool whole) {
    homeDirectory_ = std::move(home);
    homeIsWhole_ = whole;
    waveform_.setFolder(documentsDirectory());
}

std::string Oscilloscope::documentsDirectory() const {
    return documentsFolderOf(homeDirectory_, homeIsWhole_);
}

void Oscilloscope::applicationDidFinishLaunching() {
    switches_.smplrate = 96000;
    switches_.samples = 512;
    network_.names().setFixedNames();
    switches_.oscsw = 0;
    unread_.coefsw = 0;
    iirlpfcoef(10);
    publishNetwork();
    opensoundcard();
    file->setStringValue("test");
}

bool Oscilloscope::applicationShouldTerminate() {
    cards_.terminate();
    return true;
}

void Oscilloscope::oscilloChanged(const PopupControl& sender) { switches_.oscsw = sender.selectedTag() == 1 ? 0 : 1; }

void Oscilloscope::publishNetwork() {
    NetworkSnapshot snapshot = network_.nextSnapshot();
    snapshot.sweep = sweep_.prepare(snapshot.commands, switches_.smplrate.load());
    cycle_.publish(snapshot);
}

void Oscilloscope::setReadoutSink(ReadoutSink* sink) {
    CycleSinks sinks = cycle_.sinks();
    sinks.readouts = sink;
    cycle_.setSinks(sinks);
}

void Oscilloscope::iirlpfcoef(int32_t fc) { network_.designIir(fc, switches_.smplrate); }

// ---------------------------------------------------------------- sound cards

CardSettings Oscilloscope::cardSettings() const {
    CardSettings settings;
    settings.rate = static_cast<float>(switches_.smplrate.load());
    settings.blockLength = switches_.samples;
    settings.outputSafety = outputSafety_;
    settings.inputMenu = popup;
    settings.outputMenu = deviceMenu;
    return settings;
}

void Oscilloscope::opensoundcard() {
    unread_.t = 0;
    cards_.open(cardSettings());
}

void Oscilloscope::closesoundcard() { cards_.close(); }

void Oscilloscope::start() { cards_.start(); }

void Oscilloscope::stop() { cards_.stop(); }

void Oscilloscope::ratechanged(const PopupControl& sender) {
    if (cards_.soundFile()) return;
    const int32_t tag = sender.selectedTag();
    cards_.stopAndClose();
    // A tag outside the table keeps the rate.
    const int32_t before = switches_.smplrate.load();
    if (const auto rate = popups::kSampleRate.valueForTag(tag)) switches_.smplrate = *rate;
    systemLog("SMPL=" + std::to_string(tag));
    // A sweep is planned for the rate it runs at: at a new rate it is made
    // again, as a compile would, so that its frequencies follow the rate.
    if (switches_.smplrate.load() != before && SweepMeasurement::hasSweepRow(network_.commands())) {
        publishNetwork();
        if (!sweep_.active())
            showMessage(MessageKind::kCompile, "expsweep at " + std::to_string(switches_.smplrate.load()) +
                                                   " Hz: " + sweep_.refused());
    }
    opensoundcard();
    start();
}

void Oscilloscope::sizechanged(const PopupControl& sender) {
    if (cards_.soundFile()) return;
    const int32_t tag = sender.selectedTag();
    cards_.stopAndClose();
    // A tag outside the table keeps the block length.
    if (const auto n = popups::kBlockLength.valueForTag(tag)) switches_.samples = *n;
    opensoundcard();
    start();
}

void Oscilloscope::safetyChanged(const PopupControl& sender) {
    // A tag outside the table keeps the level.
    const auto level = popups::kOutputSafety.valueForTag(sender.selectedTag());
    if (!level || *level == outputSafety_) return;
    outputSafety_ = *level;
    if (cards_.soundFile()) return;  // taken when the cards are made next
    cards_.stopAndClose();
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
    output = cards_.output();
    AFSoundcard* driver = switches_.filesw.load(std::memory_order_acquire) == 1 ? output : cards_.input();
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
    cycle_.process(card, output, cards_.soundFile(), buffers, numberOfBuffers, n);
}

void Oscilloscope::netdraw(int32_t n) { scopelab::netdraw(cycle_.engine, switches_, cycle_.sinks(), n); }

void Oscilloscope::savewave(const float* a, const float* b, int32_t count) {
    scopelab::savewave(switches_, cycle_.sinks().exportLines, a, b, count);
}

void Oscilloscope::cal() {
    // A press while on (or while a reference waits to be taken) switches off;
    // otherwise the cycle takes the reference at its next block.
    int32_t state = switches_.calsw.load(std::memory_order_acquire);
    // The precise detector's reference is always a complete raw sweep,
    // whatever the button did before.
    if (state == CycleSwitches::kCalibrationOff) measurement_.takeReference();
    // A sweep measurement's reference is its newest response (or its next).
    sweep_.setCalibration(state == CycleSwitches::kCalibrationOff);
    while (!switches_.calsw.compare_exchange_weak(
        state, state == CycleSwitches::kCalibrationOff ? CycleSwitches::kCalibrationRequested : CycleSwitches::kCalibrationOff,
        std::memory_order_acq_rel)) {
    }
}

}  // namespace scopelab
