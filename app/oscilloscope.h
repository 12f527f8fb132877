#pragma once
// The controller: the one object that runs every operation of the
// application, the script language, the engine, the measurement and the
// export. It is the delegate of both sound cards; their per-block callback
// decides whether the card drives the cycle and hands the block to the
// engine's BlockCycle, which does the work. The operations of the engine, the
// measurement and the export stay reachable here under their names and
// forward to the classes that do them. Its state is private, held in owned
// parts with headers of their own: the network (app/network_tables.h), the
// message line (app/message_line.h), the waveform export
// (app/waveform_export.h), the measurement (app/measurement_state.h), the
// switches the cycle reads (engine/cycle_switches.h) and the fields the
// design names but nothing reads (app/unread_fields.h).
//
// Thread safety:
// - GUI thread: launch, termination, every action, the network tables, the
//   text controls and the card lifecycle (`cards()`).
// - Audio thread: the block cycle and everything it calls; it owns
//   `engine()` while a card runs.
// - Crossing: a compile publishes the network whole to the cycle (wait-free
//   on both sides); the switches are the atomics of engine/cycle_switches.h
//   (one memory-order rule, written there), the counters those of
//   engine/cycle_counters.h, sliders, progress and readouts the atomic
//   control models; the cycle reads the card and sound-file pointers through
//   the lifecycle's atomics and a card is released only after the card that
//   drives the cycle has been stopped; the measured point sets go the other
//   way through `responsePoints()` (wait-free).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "app/card_lifecycle.h"
#include "app/measured_channels.h"
#include "app/measurement_state.h"
#include "app/message_line.h"
#include "app/network_tables.h"
#include "app/unread_fields.h"
#include "app/waveform_export.h"
#include "app/window_controls.h"
#include "engine/block_cycle.h"
#include "engine/cycle_switches.h"
#include "measure/sweep_measurement.h"

namespace scopelab {

class Display;

namespace testing {
// Tests reach the switches the cycle reads through this (tests/support).
struct ControllerSeam;
}  // namespace testing

class Oscilloscope : public AFSoundcardDelegate, private ProgressSink {
public:
    // ---- Construction
    // `views` are the views the cycle feeds, in the order it feeds them (not
    // owned; nulls are left out); the oscilloscope view among them
    // (`Display`) also takes the lines of the waveform export.
    Oscilloscope(AudioLibrary& library, WindowControls& controls, std::vector<ViewSink*> views);
    ~Oscilloscope() override;

    Oscilloscope(const Oscilloscope&) = delete;
    Oscilloscope& operator=(const Oscilloscope&) = delete;

    // ---- Launch, termination, oscilloscope mode
    void applicationDidFinishLaunching();
    bool applicationShouldTerminate();
    void oscilloChanged(const PopupControl& sender);
    // True in X-Y mode (`oscsw` 1), false for time traces.
    bool xyMode() const { return switches_.oscsw.load() != 0; }

    // ---- Sound cards
    void opensoundcard();
    void closesoundcard();
    void start();
    void stop();
    void ratechanged(const PopupControl& sender);
    void sizechanged(const PopupControl& sender);
    // The output's safety level (1 low latency, 2 normal, 3 safe): the cards
    // are made again with it, and run again.
    void safetyChanged(const PopupControl& sender);
    // The rate (`smplrate`) and block length (`samples`) the cards run at.
    int32_t sampleRate() const { return switches_.smplrate.load(); }
    int32_t blockLength() const { return switches_.samples.load(); }
    // The cards, their manager and the sound file: made, closed and dropped
    // by the lifecycle, through the actions above.
    CardLifecycle& cards() { return cards_; }
    const CardLifecycle& cards() const { return cards_; }

    // ---- Source switching and sound-file playback
    void channelChanged(const PopupControl& sender);
    void openFile(ToggleControl& sender);
    // Ends playback (the internal stop, distinct from the stop() action).
    void stopPlayback();
    // Called first in every block.
    void updateProgress() override;
    // True in sound-file mode (`filesw` 1).
    bool soundFileMode() const { return switches_.filesw.load() == 1; }
    // True while the sound file plays (`run` 1).
    bool playing() const { return run == 1; }
    // The seconds of the sound file opened last.
    float fileDuration() const { return duration.load(); }

    // ---- The block processing cycle: the driver check, then the engine.
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t numberOfBuffers,
                                    int32_t samples) override;
    // What the cycle has counted.
    const CycleCounters& counters() const { return cycle_.counters; }
    // GUI thread, while no card runs: every block's readouts also go to
    // `sink` (null: none), on the audio thread.
    void setReadoutSink(ReadoutSink* sink);
    // Engine state: filter memories, phases, measurement arrays, readouts,
    // `osc` (the cycle's own, owned by the audio thread while cards run).
    EngineState& engine() { return cycle_.engine; }
    const EngineState& engine() const { return cycle_.engine; }

    // ---- Filter design
    void iirlpfcoef(int32_t fc);
    void fircoef(const float* bandGains, float* taps) { cycle_.fircoef(bandGains, taps); }

    // ---- Network script: the tables, compile, storage, examples
    // (app/script_actions.cpp)
    // The GUI's copy of the network (the cycle runs the published copy).
    NetworkTables& network() { return network_; }
    const NetworkTables& network() const { return network_; }
    // Hands the command table, the IIR coefficients, spesw and inten to the
    // block cycle, whole, with the port of an "expsweep" row made afresh.
    void publishNetwork();
    // The exponential sweep measurement of an "expsweep" row: its settings
    // are read at the next compile.
    SweepMeasurement& sweepMeasurement() { return sweep_; }
    const SweepMeasurement& sweepMeasurement() const { return sweep_; }
    void read();
    void load();
    void save();
    void example1();
    void example2();
    void example3();
    void example4();
    // The script file: the Documents folder joined with the text of `file`.
    std::string scriptFilePath() const;

    // ---- Measurement: response points, calibration, the precise detector
    void netdraw(int32_t n);
    // The calibration control: off when on; when off, the current response
    // becomes the reference (taken by the cycle at its next block) and is
    // subtracted from then on. The precise detector's reference is its last
    // complete raw sweep, taken here.
    void cal();
    // Calibration as the window shows it: on, or switched on and waiting for
    // the next block to take the reference.
    bool calibrationOn() const {
        return switches_.calsw.load(std::memory_order_acquire) != CycleSwitches::kCalibrationOff;
    }
    // The points that leave the program: the latest complete sweep, or the
    // points so far (filled by netdraw on the audio thread; read by one other
    // thread through latest()).
    ResponsePointCapture& responsePoints() { return measurement_.responsePoints(); }
    // The precise detectors behind every result that leaves the program, one
    // a channel (fed by the cycle on the audio thread; read by one other
    // thread); latest() is channel 0's.
    ChannelDetectors& preciseDetector() { return measurement_.detectors(); }
    // GUI thread: the precise detector's newest sweep as the outputs show it,
    // calibrated against the reference when calibration is on. Once a sweep
    // is complete, the sweeps merged as `sweepMerge()` keeps them (by default
    // the newest, its flagged points taken from the sweeps before it).
    PreciseResponse preciseResponse() { return measurement_.response(calibrationOn(), measuredChannel()); }
    // GUI thread: the harmonic distortion of the same points (relative to
    // each point's fundamental; the reference plays no part).
    DistortionTable preciseDistortion() { return measurement_.distortion(measuredChannel()); }
    // GUI thread: an input's calibration file, divided out of
    // preciseResponse() and preciseDistortion() from now on while the
    // measurement is of that input (measure/chain_calibration.h), or none.
    // The readouts, the response view's curve and waveform.csv never see it.
    void setCalibrationFile(CalibrationChannel input, std::optional<ChainCalibration> file) {
        measurement_.setCalibrationFile(input, std::move(file));
    }
    const ChainCalibration* calibrationFile(CalibrationChannel input) const {
        return measurement_.calibrationFile(input);
    }
    // The input the measurement's one channel is: the right input when its
    // network multiplies Rch by the tones, otherwise the left.
    CalibrationChannel measuredChannel() const {
        return network_.returningBuffer() == kRch ? CalibrationChannel::kRight : CalibrationChannel::kLeft;
    }
    // GUI thread: takes the detector's newest sweep into the merge; called by
    // preciseResponse() and preciseDistortion(), and as often as sweeps may
    // complete by a reader that needs every one (the headless tool's loop).
    const MergedSweep* followSweeps() { return measurement_.followSweeps(); }
    // GUI thread: how the complete sweeps are merged (channel 0's merge;
    // restartSweepMerges() restarts every channel's alike).
    SweepMerge& sweepMerge() { return measurement_.merge(); }
    void restartSweepMerges(SweepMerge::Keep keep, uint64_t sweepsAhead) {
        measurement_.restartMerges(keep, sweepsAhead);
    }
    // True when the network published last measures more than one channel
    // (cheap: no response is made).
    bool measuresSeveralChannels() const { return network_.detectorRows().channels > 1; }
    // GUI thread: every channel that network measures, each with its
    // response and distortion as preciseResponse() and preciseDistortion()
    // give channel 0's, and the transfer function between the first two
    // (app/measured_channels.h).
    MeasuredChannels measuredChannels() {
        return scopelab::measuredChannels(measurement_, network_.detectorRows(), network_.names(), calibrationOn());
    }
    // GUI thread: the raw sweep taken as the reference when calibration was
    // last switched on, or null when none was complete then.
    const PreciseSweep* preciseReference() const { return measurement_.reference(); }
    // True when the network published last has a measuring shape.
    bool hasPreciseDetector() const { return network_.hasDetectorShape(); }

    // ---- Export: the waveform file and the response curve
    void savewave(const float* a, const float* b, int32_t count);
    // Export requests, taken by the next block: the waveform of the
    // oscilloscope's buffers, or the response curve (only while a
    // measurement runs, which the caller checks). Any thread.
    void requestWaveformExport() { switches_.saveoscillosw.store(1); }
    void cancelWaveformExport() { switches_.saveoscillosw.store(0); }
    void requestResponseExport() { switches_.savespeanasw.store(1); }
    void cancelResponseExport() { switches_.savespeanasw.store(0); }
    bool waveformExportWaiting() const { return switches_.saveoscillosw.load() == 1; }
    bool responseExportWaiting() const { return switches_.savespeanasw.load() == 1; }
    // Files the waveform export must never write (a run's inputs).
    void protectFromExports(const std::vector<std::string>& paths) { waveform_.protect(paths); }
    // The same for the window's inputs, one file of each kind ("sound file",
    // "reference"): a kind's new file takes the place of its old one, and an
    // empty path drops it.
    void protectInputFromExports(const std::string& kind, const std::string& path) {
        waveform_.protectInput(kind, path);
    }
    // Waits until the waveform file holds every line exported so far.
    void flushWaveformFile() { waveform_.flush(); }
    // The same for at most `milliseconds`; false while lines still wait.
    bool waitForWaveformFile(int milliseconds) { return waveform_.flushFor(std::chrono::milliseconds(milliseconds)); }
    // Gives up an export whose file takes nothing (a FIFO nobody reads).
    void abandonWaveformExport() { waveform_.abandon(); }
    // How many waveform exports failed or were cut short.
    uint64_t waveformFailures() const { return waveform_.failures(); }

    // ---- The Documents folder, where scripts and exports go
    // `whole`: the home is the whole home of the run (the headless tool's
    // --home): its Documents folder is HOME/Documents, and no environment
    // variable or user-dirs file moves it.
    void setHomeDirectory(std::string home, bool whole = false);
    // The user's Documents folder (XDG_DOCUMENTS_DIR, else home/Documents).
    std::string documentsDirectory() const;

    // ---- Messages for the message line, and the storage outcome
    // GUI thread: `message` on the message line, of `kind`, about script line
    // `line` (from 1; 0 for none). An empty message clears the line, its kind
    // and its script line.
    void showMessage(MessageKind kind, std::string message, int32_t line = 0) {
        messages_.show(kind, std::move(message), line);
    }
    // Messages from threads other than the GUI thread (the export writer, the
    // cards) wait here until the GUI thread shows them in `errtext`.
    void postMessage(MessageKind kind, std::string message) { messages_.post(kind, std::move(message)); }
    // GUI thread: shows the newest waiting message; true when there was one.
    bool showPendingMessages() { return messages_.showPending(); }
    // The text on the message line now.
    std::string messageText() const { return errtext->stringValue(); }
    // True when the last load or save failed (its message is then shown).
    bool storageFailed() const { return !storageMessage_.empty(); }
    // Loads and saves that failed since launch.
    uint64_t storageFailures() const { return storageFailures_; }

    // ---- The views the cycle feeds (not owned)
    // The first of them that is a `View`, or null: how the tool's registry
    // reaches a view's controls (`view<Display>()`, `view<Speana>()`).
    template <class View>
    View* view() const {
        for (ViewSink* v : cycle_.sinks().views)
            if (auto* found = dynamic_cast<View*>(v)) return found;
        return nullptr;
    }

private:
    friend struct testing::ControllerSeam;

    // The window's controls the actions use, and the oscilloscope view, which
    // writes the waveform export (references; not owned). The cycle reads its
    // own controls (sliders, readouts, device menus) through CycleControls,
    // not through these.
    PopupControl* popup;  // the input card's device menu
    Display* oscillo;
    TextFieldControl* file;
    TextFieldControl* errtext;
    TextViewControl* list;
    PopupControl* deviceMenu;  // the output card's device menu
    ProgressControl* progress;
    UnreadFields unread_;

    // The switches the cycle reads, and what they count on: declared before
    // the lifecycle and the cycle, which hold references to them.
    CycleSwitches switches_;
    int32_t outputSafety_ = 2;
    CardLifecycle cards_;

    // Sound-file playback: `run` on the GUI thread; `duration` written there
    // and read by the cycle's progress step, which alone counts `progressCount`.
    int8_t run = 0;
    std::atomic<float> duration{0.0f};
    std::atomic<int32_t> progressCount{0};

    NetworkTables network_;
    SweepMeasurement sweep_;
    MeasurementState measurement_;
    MessageLine messages_;
    WaveformExport waveform_;
    // The home directory under which the Documents folder lies.
    std::string homeDirectory_;
    bool homeIsWhole_ = false;
    // The message of the last failed load or save while it is shown; a later
    // load or save that works takes it away.
    std::string storageMessage_;
    uint64_t storageFailures_ = 0;

    BlockCycle cycle_;
    AudioLibrary& library_;

    void showStorageOutcome(bool ok, std::string error);
    // True when `card` drives the cycle now; `output` receives the output card.
    bool drivesCycle(AFSoundcard* card, AFSoundcard*& output) const;
    // What new cards are made with now.
    CardSettings cardSettings() const;
};

}  // namespace scopelab
