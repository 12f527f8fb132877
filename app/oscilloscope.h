#pragma once
// The controller: the one object that holds the state of the system and runs
// every operation of the application, the script language, the engine, the
// measurement and the export. It is the delegate of both sound cards; their
// per-block callback decides whether the card drives the cycle and hands the
// block to the engine's BlockCycle, which does the work. The operations of
// the engine, the measurement and the export stay reachable here under their
// names and forward to the classes that do them.
//
// Thread safety:
// - GUI thread: launch, termination, every action, the name table, the GUI
//   copy of the command table and coefficients (`names`, `commands`, `a0`..`b4`,
//   `spesw`, `inten`), the text controls and the card lifecycle (`cards`).
// - Audio thread: the block cycle and everything it calls; it owns `engine`.
// - Crossing: a compile publishes the command table, coefficients, `spesw` and
//   `inten` whole to the cycle (wait-free on both sides); the switches are the
//   atomics of engine/cycle_switches.h (one memory-order rule, written
//   there), the counters those of engine/cycle_counters.h, sliders, progress
//   and readouts the atomic control models; the cycle reads the card and
//   sound-file pointers through the lifecycle's atomics and a card is
//   released only after the card that drives the cycle has been stopped; the
//   measured point sets go the other way through `responsePoints` (wait-free).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <map>
#include <utility>
#include <vector>

#include "app/audio_library.h"
#include "app/card_lifecycle.h"
#include "app/window_controls.h"
#include "engine/block_cycle.h"
#include "engine/cycle_switches.h"
#include "measure/precise_detector.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "measure/response_points.h"
#include "measure/sweep_merge.h"
#include "script/tables.h"

namespace scopelab {

class Display;
class Speana;
class WaveformFileWriter;

class Oscilloscope : public AFSoundcardDelegate, public CycleSwitches, private ProgressSink {
public:
    // `oscillo` and `speana` are the views the cycle feeds (either may be
    // null); `oscillo` also takes the lines of the waveform export.
    Oscilloscope(AudioLibrary& library, WindowControls& controls, Display* oscillo, Speana* speana);
    ~Oscilloscope() override;

    Oscilloscope(const Oscilloscope&) = delete;
    Oscilloscope& operator=(const Oscilloscope&) = delete;

    // ---- Launch, termination, oscilloscope mode
    void applicationDidFinishLaunching();
    bool applicationShouldTerminate();
    void oscilloChanged(const PopupControl& sender);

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
    int32_t outputSafety = 2;

    // ---- Source switching and sound-file playback
    void channelChanged(const PopupControl& sender);
    void openFile(ToggleControl& sender);
    // Ends playback (the internal stop, distinct from the stop() action).
    void stopPlayback();
    // Called first in every block.
    void updateProgress() override;

    // ---- The block processing cycle: the driver check, then the engine.
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t numberOfBuffers,
                                    int32_t samples) override;
    // What the cycle has counted.
    const CycleCounters& counters() const { return cycle_.counters; }
    // GUI thread, while no card runs: every block's readouts also go to
    // `sink` (null: none), on the audio thread.
    void setReadoutSink(ReadoutSink* sink);

    // ---- Filter design
    void iirlpfcoef(int32_t fc);
    void fircoef(const float* bandGains, float* taps) { cycle_.fircoef(bandGains, taps); }

    // ---- Measurement: response points, calibration, the precise detector
    void netdraw(int32_t n);
    // The calibration control: off when on; when off, the current response
    // becomes the reference (taken by the cycle at its next block) and is
    // subtracted from then on. The precise detector's reference is its last
    // complete raw sweep, taken here.
    void cal();
    // Calibration as the window shows it: on, or switched on and waiting for
    // the next block to take the reference.
    bool calibrationOn() const { return calsw.load(std::memory_order_acquire) != kCalibrationOff; }
    // The points that leave the program: the latest complete sweep, or the
    // points so far (filled by netdraw on the audio thread; read by one other
    // thread through latest()).
    ResponsePointCapture responsePoints;
    // The precise detector behind every result that leaves the program (fed
    // by the cycle on the audio thread; read by one other thread).
    PreciseDetector preciseDetector;
    // GUI thread: the precise detector's newest sweep as the outputs show it,
    // calibrated against the reference when calibration is on. Once a sweep
    // is complete, the sweeps merged as `sweepMerge` keeps them (by default
    // the newest, its flagged points taken from the sweeps before it).
    PreciseResponse preciseResponse();
    // GUI thread: the harmonic distortion of the same points (uncalibrated:
    // relative to each point's fundamental).
    DistortionTable preciseDistortion();
    // GUI thread: takes the detector's newest sweep into the merge; called by
    // preciseResponse() and preciseDistortion(), and as often as sweeps may
    // complete by a reader that needs every one (the headless tool's loop).
    const MergedSweep* followSweeps();
    // GUI thread: how the complete sweeps are merged.
    SweepMerge sweepMerge;
    // GUI thread: the raw sweep taken as the reference when calibration was
    // last switched on, or null when none was complete then.
    const PreciseSweep* preciseReference() const { return preciseReference_ ? &*preciseReference_ : nullptr; }
    // True when the network compiled last has a measuring shape.
    bool hasPreciseDetector() const { return detectorRows_.found; }

    // ---- Export: the waveform file and the response curve
    void savewave(const float* a, const float* b, int32_t count);
    // Export requests, taken by the next block: the waveform of the
    // oscilloscope's buffers, or the response curve (only while a
    // measurement runs, which the caller checks). Any thread.
    void requestWaveformExport() { saveoscillosw.store(1); }
    void requestResponseExport() { savespeanasw.store(1); }
    void cancelResponseExport() { savespeanasw.store(0); }
    bool waveformExportWaiting() const { return saveoscillosw.load() == 1; }
    bool responseExportWaiting() const { return savespeanasw.load() == 1; }

    // ---- Network script: compile, storage, examples (app/script_actions.cpp)
    // Hands the command table, the IIR coefficients, spesw and inten to the
    // block cycle, whole.
    void publishNetwork();
    void read();
    void load();
    void save();
    void example1();
    void example2();
    void example3();
    void example4();
    // The script file: the Documents folder joined with the text of `file`.
    std::string scriptFilePath() const;

    // ---- Window controls the actions use, and the views (references; not
    // owned). The cycle reads its own controls (sliders, readouts, device
    // menus) through CycleControls, not through these; the tool's registry
    // reaches the views' panels through `speana` and `oscillo`.
    PopupControl* popup;  // the input card's device menu
    Speana* speana;
    Display* oscillo;
    TextFieldControl* file;
    TextFieldControl* errtext;
    TextViewControl* list;
    PopupControl* deviceMenu;  // the output card's device menu
    ProgressControl* progress;

    // ---- The cards, their manager and the sound file: made, closed and
    // dropped by the lifecycle, through the actions above.
    CardLifecycle cards;

    // ---- Sound-file playback
    int8_t run = 0;
    std::atomic<float> duration{0.0f};
    std::atomic<int32_t> progressCount{0};

    // ---- The GUI's copy of the network (the cycle runs the published copy)
    BufferNameTable names;
    CommandTable commands;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    int32_t spesw = 0;
    int32_t inten = 0;

    // ---- Named by the design, read by nothing: set where the design sets
    // them (the references in the constructor) and kept under their names.
    // The cycle reads the sliders and readouts through CycleControls; a new
    // control gets no field here.
    ReadoutField *value1, *value2, *value3;
    SliderControl *vol1, *vol2, *vol3;
    SliderControl *eq1, *eq2, *eq3, *eq4, *eq5, *eq6, *eq7, *eq8, *eq9;
    PopupControl* oscillosw;
    AFSoundcard* soundcard = nullptr;
    float t = 0;
    int32_t coefsw = 0;
    int32_t cirtotal = 0;
    double a0 = 0, a3 = 0, a4 = 0, b3 = 0, b4 = 0;

    // ---- The Documents folder, where scripts and exports go
    // The home directory under which the Documents folder lies.
    std::string homeDirectory;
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
    void showMessage(MessageKind kind, std::string message, int32_t line = 0);
    // Messages from threads other than the GUI thread (the export writer, the
    // cards) wait here until the GUI thread shows them in `errtext`.
    void postMessage(MessageKind kind, std::string message);
    // GUI thread: shows the newest waiting message; true when there was one.
    bool showPendingMessages();

    // True when the last load or save failed (its message is then shown).
    bool storageFailed() const { return !storageMessage_.empty(); }
    // Loads and saves that failed since launch.
    uint64_t storageFailures() const { return storageFailures_; }

    // ---- The waveform file (the export's writer)
    // Files the waveform export must never write (a run's inputs).
    void protectFromExports(const std::vector<std::string>& paths);
    // The same for the window's inputs, one file of each kind ("sound file",
    // "reference"): a kind's new file takes the place of its old one, and an
    // empty path drops it.
    void protectInputFromExports(const std::string& kind, const std::string& path);

    // Waits until the waveform file holds every line exported so far.
    void flushWaveformFile();
    // The same for at most `milliseconds`; false while lines still wait.
    bool waitForWaveformFile(int milliseconds);
    // Gives up an export whose file takes nothing (a FIFO nobody reads).
    void abandonWaveformExport();
    // How many waveform exports failed or were cut short.
    uint64_t waveformFailures() const;

private:
    BlockCycle cycle_;

public:
    // ---- Engine state: filter memories, phases, measurement, readouts, `osc`
    // (the cycle's own, owned by the audio thread while cards run).
    EngineState& engine;

private:
    AudioLibrary& library_;
    WindowControls& controls_;
    std::mutex messagesMutex_;  // never taken by the audio thread
    std::vector<std::pair<MessageKind, std::string>> messages_;
    std::unique_ptr<WaveformFileWriter> waveformWriter_;
    // The message of the last failed load or save while it is shown; a later
    // load or save that works takes it away.
    std::string storageMessage_;
    uint64_t storageFailures_ = 0;
    bool homeIsWhole_ = false;
    // The window's inputs the waveform export must not write, by kind.
    std::map<std::string, std::string> protectedInputs_;
    // The precise detector's reference, and the shape of the network.
    std::optional<PreciseSweep> preciseReference_;
    DetectorRows detectorRows_;
    uint64_t networkGeneration_ = 0;
    void showStorageOutcome(bool ok, std::string error);

    // True when `card` drives the cycle now; `output` receives the output card.
    bool drivesCycle(AFSoundcard* card, AFSoundcard*& output) const;
    // What new cards are made with now.
    CardSettings cardSettings() const;
};

}  // namespace scopelab
